/*
 * Checks the output delay the processor reports against a formula in hop, frame and rate terms,
 * then streams signals through it to confirm that the output really lags by that delay. A
 * parameterised impulse test covers every rate, frame choice and frame mode from latency_cases.
 * Further tests cover a look-ahead network, the downmix of several channels, and bypass or level
 * zero. Each test calls initialize before reading output_delay, because the delay depends on the
 * stream configuration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <tuple>

#include "core/processor_fixture.h"

namespace oxa::core {
namespace {

// 48 kHz model, 960-sample frames, 480-sample hops, no look-ahead.
constexpr uint32_t kNativeRate = 48000;

// One stream configuration: sample rate, whether frames equal one hop, and whether calls of
// varying size are allowed.
struct LatencyCase {
  uint32_t rate;
  bool optimal_frames;
  bool variable;
};

class ImpulseLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(ImpulseLatency, ComesOutExactlyTheOutputDelayLater) {
  const auto [rate, optimal_frames, variable] = GetParam();
  auto processor = passthrough_processor();
  // The hop is 480 scaled by the rate and truncated: 44100 gives 441, and 44099 gives 440.
  const size_t hop = static_cast<size_t>(uint64_t{480} * rate / kNativeRate);
  // hop + 37 makes frames that share few factors with the hop; at 48 kHz, 517 and 480 have a gcd
  // of 1.
  const size_t frames = optimal_frames ? hop : hop + 37;
  ASSERT_EQ(processor->initialize({rate, 1, frames, variable}), OXA_SUCCESS);
  const size_t delay = processor->parameter_state()->output_delay();
  const size_t virtual_fft = static_cast<size_t>(uint64_t{960} * rate / kNativeRate);
  // Buffering latency is zero when frames are a multiple of the hop, otherwise the hop minus their
  // gcd, plus one more hop in variable mode. For 517 frames at 48 kHz that is 480 - 1 = 479 fixed,
  // or 959 variable.
  const size_t latency = hop - std::gcd(frames, hop) + (variable ? hop : 0);
  // The 960-sample virtual FFT adds one hop on top of the buffering. At 48 kHz with 480 fixed
  // frames the delay is 0 + 960 - 480 = 480.
  EXPECT_EQ(delay, latency + virtual_fft - hop);

  // The impulse sits off every frame boundary, and the input is long enough that its delayed copy,
  // plus four more frames, fits in the output.
  const size_t at = 3 * frames + 11;
  std::vector<float> input(at + delay + 4 * frames, 0.0f);
  input[at] = 1.0f;
  const auto output = stream(*processor, {input}, {frames})[0];

  size_t peak = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    // The strict comparison keeps the earliest index among equal magnitudes.
    if (std::fabs(output[i]) > std::fabs(output[peak])) peak = i;
  }
  EXPECT_EQ(peak, at + delay);
  // Above 48 kHz only the peak position is checked; at or below it, the whole output must match.
  if (rate <= kNativeRate) {
    // The whole band survives: the output is the delayed input.
    const auto expected = delayed(input, delay);
    for (size_t i = 0; i < output.size(); ++i) ASSERT_NEAR(output[i], expected[i], 1e-5f) << i;
  }
}

std::vector<LatencyCase> latency_cases() {
  std::vector<LatencyCase> cases;
  // 44099 gives a rate whose hop computation truncates.
  for (uint32_t rate : {8000u, 16000u, 22050u, 44100u, 44099u, 48000u, 96000u, 192000u}) {
    for (bool optimal : {true, false}) {
      for (bool variable : {false, true}) cases.push_back({rate, optimal, variable});
    }
  }
  return cases;
}

// Names each case like 44100_other_variable, so that a failure shows its configuration.
INSTANTIATE_TEST_SUITE_P(Rates, ImpulseLatency, ::testing::ValuesIn(latency_cases()),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) +
                                  (info.param.optimal_frames ? "_optimal" : "_other") +
                                  (info.param.variable ? "_variable" : "_fixed");
                         });

// A network that looks `lookahead` hops ahead hands back the spectrum of
// that many hops ago; its dry path must lag by as much, so the half-and-half
// plain mix of both is still the input delayed by the output delay.
TEST(LookaheadLatency, NetworkAndDryPathStayAligned) {
  struct Case {
    uint32_t rate;
    size_t frames;
    bool variable;
  };
  for (const size_t lookahead : {1u, 2u}) {
    for (const Case c : {Case{48000, 480, false}, Case{48000, 512, true}, Case{16000, 100, false},
                         Case{44100, 441, true}}) {
      auto processor =
          Processor::create(test::load_passthrough({.config = {.lookahead_hops = lookahead}}),
                            {std::make_unique<test::WindowEcho>(), lookahead + 1});
      ASSERT_TRUE(processor.ok());
      ASSERT_EQ((*processor)->initialize({c.rate, 1, c.frames, c.variable}), OXA_SUCCESS);
      // Level 0.5 mixes the network and dry paths in equal shares, so the sum equals the delayed
      // input only if both paths are aligned.
      ASSERT_TRUE((*processor)
                      ->parameter_state()
                      ->set_parameter(OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL, 0.5f));
      const size_t delay = (*processor)->parameter_state()->output_delay();
      const size_t hop = static_cast<size_t>(uint64_t{480} * c.rate / kNativeRate);
      const size_t latency = hop - std::gcd(c.frames, hop) + (c.variable ? hop : 0);
      // Each look-ahead hop adds a hop to the delay. At 48 kHz with 480 fixed frames and
      // look-ahead 2: 0 + 480 + 960 = 1440.
      ASSERT_EQ(delay, latency + hop + lookahead * hop);

      std::vector<float> input(delay + 8 * c.frames, 0.0f);
      input[2 * c.frames + 5] = 1.0f;
      const auto output = stream(**processor, {input}, {c.frames})[0];
      const auto expected = delayed(input, delay);
      for (size_t i = 0; i < output.size(); ++i) {
        ASSERT_NEAR(output[i], expected[i], 1e-5f)
            << c.rate << " lookahead " << lookahead << " @" << i;
      }
    }
  }
}

TEST(ProcessorOutput, SeveralChannelsBecomeTheirDelayedDownmix) {
  auto processor = passthrough_processor();
  ASSERT_EQ(processor->initialize({48000, 3, 480, false}), OXA_SUCCESS);
  const size_t delay = processor->parameter_state()->output_delay();
  const Channels input{noise(4800, 1), noise(4800, 2), noise(4800, 3)};
  const auto output = stream(*processor, input, {480});
  // The expected output is the mean of the three inputs, delayed, and every output channel must
  // carry this same downmix.
  std::vector<float> mean(4800);
  for (size_t i = 0; i < mean.size(); ++i) {
    mean[i] = (input[0][i] + input[1][i] + input[2][i]) / 3.0f;
  }
  const auto expected = delayed(mean, delay);
  for (const auto& channel : output) {
    for (size_t i = 0; i < channel.size(); ++i) ASSERT_NEAR(channel[i], expected[i], 1e-5f) << i;
  }
}

TEST(ProcessorOutput, BypassAndLevelZeroAreTheBitExactDelayedInput) {
  // With a VAD context open the network keeps running for the detector;
  // the output is the delayed input all the same.
  for (const bool detector_in_use : {false, true}) {
    for (const uint32_t parameter :
         {OXA_PROCESSOR_PARAMETER_BYPASS, OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL}) {
      auto processor = passthrough_processor();
      ASSERT_EQ(processor->initialize({44100, 2, 512, false}), OXA_SUCCESS);
      // Marks the detector as in use, so the network keeps running while the output stays the
      // delayed input.
      if (detector_in_use) processor->vad_state()->mark_in_use();
      ASSERT_TRUE(processor->parameter_state()->set_parameter(
          parameter, parameter == OXA_PROCESSOR_PARAMETER_BYPASS ? 1.0f : 0.0f));
      const size_t delay = processor->parameter_state()->output_delay();
      const Channels input{noise(6000, 4), noise(6000, 5)};
      const auto output = stream(*processor, input, {512});
      for (size_t c = 0; c < 2; ++c) {
        // Exact equality, not a tolerance: in these modes the samples must pass through unchanged.
        EXPECT_EQ(output[c], delayed(input[c], delay)) << c << " " << detector_in_use;
      }
      const SampleCounters& counters = processor->counters();
      // processed grows only while the detector keeps the network running; otherwise the samples
      // are counted as bypassed.
      EXPECT_EQ(counters.processed > 0, detector_in_use);
      EXPECT_EQ(counters.bypassed > 0, !detector_in_use);
    }
  }
}

}  // namespace
}  // namespace oxa::core
