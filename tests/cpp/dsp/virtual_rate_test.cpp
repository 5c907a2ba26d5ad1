/*
 * Tests `VirtualRateStft`, which runs a network built for one frame size and sample rate on a
 * stream at another rate. The frame and hop are scaled by stream_rate / native_rate and rounded
 * down, while the spectrum keeps the network's fft_size / 2 + 1 bins. Bins above the stream's own
 * band stay zero. The tests cover the scaled sizes, a tone landing in the native bin at the native
 * magnitude, and reconstruction delayed by the virtual frame minus the hop. They also check the
 * exact refusal and buffer-length messages.
 */
#include "dsp/stft/virtual_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/round_trip.h"
#include "dsp/signals.h"
#include "support/expect_invariant.h"

namespace oxa::dsp {
namespace {

// A 960-point, 480-hop network trained at 48 kHz.
constexpr size_t kFftSize = 960;
constexpr size_t kHopSize = 480;
constexpr uint32_t kNativeRate = 48000;

// A model's framing at a stream rate.
struct Framing {
  // Field order matters: the tests build these with positional braces.
  size_t fft_size;
  size_t hop_size;
  uint32_t stream_rate;
  uint32_t native_rate;
};

struct Example {
  Framing framing;
  size_t virtual_fft_size;
  size_t stream_hop;
  // The bin count the network sees; it stays fft_size / 2 + 1 at every stream rate in the
  // examples.
  size_t spectrum_size;
};

class VirtualRateSizes : public ::testing::TestWithParam<Example> {};

TEST_P(VirtualRateSizes, ScaleFloorWiseToTheStreamRate) {
  const auto [framing, virtual_fft_size, stream_hop, spectrum_size] = GetParam();
  auto stft = VirtualRateStft::create(framing.fft_size, framing.hop_size, framing.stream_rate,
                                      framing.native_rate);
  ASSERT_TRUE(stft) << stft.error().message;
  EXPECT_EQ(stft->virtual_fft_size(), virtual_fft_size);
  EXPECT_EQ(stft->stream_hop(), stream_hop);
  EXPECT_EQ(stft->spectrum_size(), spectrum_size);
}

INSTANTIATE_TEST_SUITE_P(Examples, VirtualRateSizes,
                         ::testing::Values(Example{{512, 256, 48000, 16000}, 1536, 768, 257},
                                           Example{{960, 480, 8000, 48000}, 160, 80, 481},
                                           Example{{960, 480, 44100, 48000}, 882, 441, 481},
                                           Example{{960, 480, 44099, 48000}, 881, 440, 481},
                                           Example{{960, 480, 48000, 48000}, 960, 480, 481}));

class VirtualRateTone : public ::testing::TestWithParam<Framing> {};

TEST_P(VirtualRateTone, NetworkSeesItsNativeBinAndMagnitude) {
  // A cosine centred on native bin 20 lands in bin 20 with the magnitude a
  // native-rate analysis gives it (N/4, N/8 beside it); every other bin,
  // and every bin above the stream's band, is empty.
  const Framing& c = GetParam();
  auto stft = VirtualRateStft::create(c.fft_size, c.hop_size, c.stream_rate, c.native_rate);
  ASSERT_TRUE(stft) << stft.error().message;
  const size_t hop = stft->stream_hop();
  // Long enough to fill one virtual frame and then some. For 960 at 48 kHz this is 480 * (2 + 1) =
  // 1440 samples.
  std::vector<float> input(hop * (stft->virtual_fft_size() / hop + 1), 0.0f);
  // The native bin width, 48000 / 960 = 50 Hz, puts the tone at 1000 Hz. For 512 at 16 kHz the
  // width is 31.25 Hz and the tone is 625 Hz.
  const double bin_width = static_cast<double>(c.native_rate) / c.fft_size;
  testing::add_tone(input, 20 * bin_width, c.stream_rate, 1.0f);

  std::vector<Complex> spectrum(stft->spectrum_size());
  // Only the spectrum of the last hop, with the frame fully filled, is checked.
  for (size_t start = 0; start + hop <= input.size(); start += hop) {
    stft->forward(std::span(input).subspan(start, hop), spectrum);
  }
  const float n = static_cast<float>(c.fft_size);
  // At an 8000 Hz stream the virtual frame is 160 points, so bins 81 to 480 lie above the band and
  // must be exactly zero.
  const size_t stream_bins = stft->virtual_fft_size() / 2 + 1;
  for (size_t k = 0; k < spectrum.size(); ++k) {
    // A unit cosine under a periodic Hann window gives N/4 at its bin and N/8 beside it: 240 and
    // 120 for N = 960.
    const float expected = k == 20 ? n / 4 : (k == 19 || k == 21) ? n / 8 : 0.0f;
    if (k >= stream_bins) {
      ASSERT_EQ(spectrum[k], Complex()) << "bin " << k;
    } else {
      // The tolerance scales with the frame; at 960 it is 0.96.
      ASSERT_NEAR(std::abs(spectrum[k]), expected, 1e-3f * n) << "bin " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, VirtualRateTone,
                         ::testing::Values(Framing{512, 256, 48000, 16000},
                                           Framing{960, 480, 8000, 48000},
                                           Framing{960, 480, 48000, 48000}));

class VirtualRateRoundTrip : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VirtualRateRoundTrip, ReconstructsWhatTheNetworkBandHolds) {
  const uint32_t rate = GetParam();
  auto stft = VirtualRateStft::create(kFftSize, kHopSize, rate, kNativeRate);
  ASSERT_TRUE(stft) << stft.error().message;
  const size_t hop = stft->stream_hop();
  // At 44100 Hz this is 882 − 441 = 441 samples.
  const size_t delay = stft->virtual_fft_size() - hop;
  const size_t length = hop * (stft->virtual_fft_size() / hop + 8);

  std::vector<float> input;
  std::vector<float> expected;
  size_t settled = 0;
  if (rate <= kNativeRate) {
    // The network's band covers the stream's: anything comes back.
    input = testing::noise(length, rate);
    expected = input;
  } else {
    // Above it, a tone inside the band (1 kHz) comes back and one beyond the
    // native Nyquist frequency (30 kHz) is gone. Both sit on bin centres;
    // their onset is not band-limited, so only frames wholly inside count.
    settled = delay + stft->virtual_fft_size();
    input.assign(length, 0.0f);
    testing::add_tone(input, 1000.0, rate, 0.5f);
    expected = input;
    // 30 kHz lies above the 24 kHz native Nyquist frequency, so this tone must be removed
    // entirely. Only the 96 and 192 kHz streams take this branch.
    testing::add_tone(input, 30000.0, rate, 0.5f);
  }
  const auto output = testing::round_trip(*stft, input);
  for (size_t t = settled; t < output.size(); ++t) {
    // Samples before the delay must be silent; later ones match the in-band part of the input.
    ASSERT_NEAR(output[t], t < delay ? 0.0f : expected[t - delay], 1e-5f) << "sample " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(StreamRates, VirtualRateRoundTrip,
                         ::testing::Values(8000, 16000, 22050, 44099, 44100, 48000, 96000, 192000));

TEST(VirtualRateStft, RefusesUnrunnableSizes) {
  struct Case {
    Framing framing;
    const char* message;
  };
  for (const auto& [f, message] : {
           Case{{960, 480, 48000, 0}, "sample rates must be > 0"},
           Case{{960, 480, 0, 48000}, "sample rates must be > 0"},
           Case{{960, 0, 48000, 48000}, "hop_size must be in (0, fft_size]"},
           Case{{480, 960, 8000, 48000}, "hop_size must be in (0, fft_size]"},
           // The hop scales down to nothing.
           Case{{960, 480, 50, 48000}, "hop_size must be in (0, fft_size]"},
           Case{{size_t{1} << 60, 480, 192000, 48000}, "fft_size is too large for the stream rate"},
       }) {
    const auto stft = VirtualRateStft::create(f.fft_size, f.hop_size, f.stream_rate, f.native_rate);
    ASSERT_FALSE(stft) << message;
    EXPECT_EQ(stft.error().message, message);
  }
}

TEST(VirtualRateStft, NamesTheLengthAWrongBufferShouldHave) {
  auto stft = VirtualRateStft::create(kFftSize, kHopSize, kNativeRate, kNativeRate);
  ASSERT_TRUE(stft);
  // With stream rate equal to native, the hop is 480 and the spectrum has 481 bins, so each short
  // buffer is one element under.
  std::vector<float> samples(480);
  std::vector<float> short_samples(479);
  std::vector<Complex> spectrum(481);
  std::vector<Complex> short_spectrum(480);
  EXPECT_INVARIANT(stft->forward(short_samples, spectrum), "input must be exactly hop_size (480)");
  EXPECT_INVARIANT(stft->forward(samples, short_spectrum),
                   "spectrum must be exactly spectrum_size (481)");
  EXPECT_INVARIANT(stft->inverse(short_spectrum, samples),
                   "spectrum must be exactly spectrum_size (481)");
  EXPECT_INVARIANT(stft->inverse(spectrum, short_samples), "output must be exactly hop_size (480)");
}

}  // namespace
}  // namespace oxa::dsp
