/*
 * Tests the fixed-size `Stft`. `forward` takes exactly one hop of samples and returns a spectrum
 * view of fft_size / 2 + 1 bins. `inverse` turns a spectrum back into one hop of output. The
 * `round_trip` helper pairs the two hop by hop. The tests expect the input back delayed by
 * fft_size − hop_size. They also check periodic Hann analysis, that `reset` matches a fresh
 * instance, and the exact error and invariant messages for bad sizes and buffer lengths.
 */
#include "dsp/stft/stft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/signals.h"
#include "support/expect_invariant.h"

namespace oxa::dsp {
namespace {

// Analysis then synthesis of every hop of `input`, spectra unchanged.
std::vector<float> round_trip(Stft& stft, const std::vector<float>& input) {
  const size_t hop = stft.hop_size();
  std::vector<float> output(input.size());
  for (size_t start = 0; start + hop <= input.size(); start += hop) {
    // The returned spectrum is passed to `inverse` before the next `forward` call.
    const auto spectrum = stft.forward(std::span(input).subspan(start, hop));
    stft.inverse(spectrum, std::span(output).subspan(start, hop));
  }
  return output;
}

struct Sizes {
  size_t fft_size;
  size_t hop_size;
};

class StftReconstruction : public ::testing::TestWithParam<Sizes> {};

TEST_P(StftReconstruction, ReturnsTheInputDelayedByTheFrameOverlap) {
  // Structured bindings follow the member order of `Sizes`: fft size first, then hop.
  const auto [fft_size, hop_size] = GetParam();
  auto stft = Stft::create(fft_size, hop_size);
  ASSERT_TRUE(stft) << stft.error().message;
  // For 960/480 this gives 480 * (2 + 6) = 3840 samples.
  const auto input = testing::noise(hop_size * (fft_size / hop_size + 6), 7);
  const auto output = round_trip(*stft, input);

  // For 960/480 the delay is 480. For 10/7 it is 3, and for 1/1 it is 0.
  const size_t delay = fft_size - hop_size;
  for (size_t t = 0; t < output.size(); ++t) {
    // Before the delay, the output is exact silence.
    const float expected = t < delay ? 0.0f : input[t - delay];
    ASSERT_NEAR(output[t], expected, 2e-6f) << "sample " << t;
  }
}

// Odd sizes (441 at 22050 Hz, 881 at 44099 Hz on a 960-point 48 kHz model)
// keep the imaginary part of their last bin; clearing it would show here.
INSTANTIATE_TEST_SUITE_P(Sizes, StftReconstruction,
                         ::testing::Values(Sizes{8, 4}, Sizes{960, 480}, Sizes{1, 1},
                                           Sizes{441, 220}, Sizes{881, 440}, Sizes{882, 441},
                                           Sizes{10, 7}, Sizes{3840, 1920}),
                         [](const auto& info) {
                           // This builds test names such as `960_480`.
                           return std::to_string(info.param.fft_size) + "_" +
                                  std::to_string(info.param.hop_size);
                         });

TEST(Stft, SamplesNoWindowReachesStaySilent) {
  // With hop == size, sample 0 of every frame has a window of 0.
  auto stft = Stft::create(8, 8);
  ASSERT_TRUE(stft);
  const auto input = testing::noise(40, 3);
  const auto output = round_trip(*stft, input);
  for (size_t t = 0; t < output.size(); ++t) {
    // Outputs at 0, 8, 16, … are expected to be zero; every other sample matches the input with no
    // delay.
    EXPECT_NEAR(output[t], t % 8 == 0 ? 0.0f : input[t], 2e-6f) << "sample " << t;
  }
}

TEST(Stft, AnalysisWindowIsPeriodicHann) {
  // A constant under a periodic Hann window of N points sums to N/2 with
  // first harmonic -N/4 and nothing above; a symmetric window would not.
  auto stft = Stft::create(16, 4);
  ASSERT_TRUE(stft);
  const std::vector<float> ones(4, 1.0f);
  std::span<const Complex> spectrum;
  // Four hops of four fill the 16-sample frame with ones, so the last spectrum is the windowed
  // constant.
  for (int hop = 0; hop < 4; ++hop) spectrum = stft->forward(ones);
  // 16 / 2 + 1 = 9 bins.
  ASSERT_EQ(spectrum.size(), 9u);
  // The periodic Hann window 0.5 − 0.5cos(2πn/16) sums to 16 / 2 = 8, and its first harmonic is
  // −0.5 * 16 / 2 = −4.
  EXPECT_NEAR(spectrum[0].real(), 8.0f, 1e-5f);
  EXPECT_NEAR(spectrum[1].real(), -4.0f, 1e-5f);
  for (size_t k = 0; k < spectrum.size(); ++k) {
    if (k > 1) {
      EXPECT_NEAR(spectrum[k].real(), 0.0f, 1e-5f) << "bin " << k;
    }
    EXPECT_NEAR(spectrum[k].imag(), 0.0f, 1e-5f) << "bin " << k;
  }
}

TEST(Stft, ResetStartsFromSilence) {
  auto used = Stft::create(16, 4);
  auto fresh = Stft::create(16, 4);
  ASSERT_TRUE(used && fresh);
  round_trip(*used, testing::noise(64, 1));
  used->reset();
  const auto input = testing::noise(64, 2);
  // The full outputs are compared exactly, so any state left after `reset` would show as a
  // difference.
  EXPECT_EQ(round_trip(*used, input), round_trip(*fresh, input));
}

TEST(Stft, RefusesAHopOutsideTheFrame) {
  // The cases are hop zero, hop longer than the frame, and an empty frame.
  for (const auto [fft_size, hop_size] : {Sizes{8, 0}, Sizes{8, 9}, Sizes{0, 0}}) {
    const auto stft = Stft::create(fft_size, hop_size);
    ASSERT_FALSE(stft);
    EXPECT_EQ(stft.error().message, "hop_size must be in (0, fft_size]");
  }
}

TEST(Stft, NamesTheLengthAWrongBufferShouldHave) {
  auto stft = Stft::create(8, 4);
  ASSERT_TRUE(stft);
  std::vector<float> samples(5);
  std::vector<Complex> bins(4);
  EXPECT_INVARIANT(stft->forward(samples), "input must be exactly hop_size (4)");
  EXPECT_INVARIANT(stft->inverse(bins, std::span(samples).first(4)),
                   "input must be exactly freq_bins (5)");
  bins.resize(5);
  EXPECT_INVARIANT(stft->inverse(bins, samples), "output must be exactly hop_size (4)");
}

}  // namespace
}  // namespace oxa::dsp
