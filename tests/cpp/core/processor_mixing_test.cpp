/*
 * Checks how the smooth mixer, its gate and smart routing shape the processor's output. The
 * scripted network returns half the spectrum, so each output hop can be compared with the delayed
 * dry input times a simple factor. MixedStream builds a 48 kHz processor with 480-sample calls,
 * one hop each, and sets the script's speech probability before each hop runs. The ProcessorMixing
 * fixture clears the two tuning environment variables before and after each test, because the
 * processor reads them at initialize and a leftover value would change later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/processor_fixture.h"

namespace oxa::core {
namespace {

// Speech-head model with smooth-mixer settings; the scripted network halves
// the spectrum, so the enhanced hop is half the delayed dry downmix.
test::ConfigSpec smooth_mixer_model(uint32_t routing_ms) {
  // routing_ms × 1'000'000 puts the routing time in the same unit as the 30'000'000 hold, so 100
  // ms is 10 hops of 10 ms. The 30 ms hold gives a gate window of six hops, and zero smoothing
  // lets the gain jump straight to its target.
  return {.model_type = 2,
          .vad = test::VadSpec{.sensitivity = 0.5f},
          .dynamic_oa = test::DynamicOaSpec{.smoothing_time = {0, 0},
                                            .gate_minimum_speech_duration = {0, 0},
                                            .gate_hold_duration = {0, 30'000'000},
                                            .vad_threshold_low_clip = 0.1f,
                                            .vad_threshold_max = 0.6f,
                                            .max_dry_wet = 1.0f,
                                            .routing_vad_threshold = 0.5f,
                                            .routing_time = {0, routing_ms * 1'000'000}}};
}

struct MixedStream {
  // Shared with the processor, so the test can set probability and gain and read step and reset
  // counts.
  std::shared_ptr<test::NetworkScript> script = std::make_shared<test::NetworkScript>();
  std::unique_ptr<Processor> processor;
  // Filled only after initialize, since the delay depends on the stream configuration.
  size_t delay = 0;
  size_t hops = 0;
  Channels input, expected_dry;

  MixedStream(const test::ConfigSpec& config, uint16_t channels) {
    script->gain = 0.5f;
    processor = scripted_processor(config, script);
    EXPECT_EQ(processor->initialize({48000, channels, 480, false}), OXA_SUCCESS);
    delay = processor->parameter_state()->output_delay();
    // Forty hops of noise per channel, with a different seed for each channel.
    for (uint16_t c = 0; c < channels; ++c) input.push_back(noise(480 * 40, 20 + c));
  }

  // Runs the whole input one hop per call, with `probability(hop)`, and
  // returns the output.
  template <class Probability>
  Channels run(Probability probability) {
    // The callback gets the index of each call, which with 480-sample calls is also the hop index.
    return stream(*processor, input, {480},
                  [&](size_t hop) { script->probability = probability(hop); });
  }

  // The delayed downmix of the input.
  std::vector<float> delayed_mean() const {
    std::vector<float> mean(input[0].size(), 0.0f);
    for (size_t i = 0; i < mean.size(); ++i) {
      for (const auto& channel : input) mean[i] += channel[i];
      // A plain average, the same downmix the processor applies to several channels.
      mean[i] /= static_cast<float>(input.size());
    }
    return delayed(mean, delay);
  }
};

// Output hop `hop` equals `factor` × the same hop of `reference`.
void expect_hop(const std::vector<float>& output, const std::vector<float>& reference, size_t hop,
                float factor) {
  // Covers samples from hop×480 up to, but not including, (hop+1)×480.
  for (size_t i = hop * 480; i < (hop + 1) * 480; ++i) {
    ASSERT_NEAR(output[i], factor * reference[i], 1e-5f) << "hop " << hop << " sample " << i;
  }
}

class ProcessorMixing : public ::testing::Test {
 protected:
  // Clears the variables at the start as well, in case the environment set them before the first
  // test ran.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    unsetenv("OXA_DISABLE_SMART_MIXER_ROUTING");
    unsetenv("OXA_SMOOTH_MIXER_MAX_DRY_WET");
  }
};

TEST_F(ProcessorMixing, RoutingHandsOverToTheGateAfterSustainedSpeech) {
  MixedStream s(smooth_mixer_model(100), 1);  // 10 routing hops
  // Speech from hop 0, one dip at hop 4 restarting the count.
  const auto output = s.run([](size_t hop) { return hop == 4 ? 0.2f : 0.9f; })[0];
  const auto dry = delayed(s.input[0], s.delay);
  // The 0.2 dip at hop 4 is below the 0.5 routing threshold and restarts the count, so hops 5 to
  // 14 are the ten routing hops. While routing holds, the output is half dry and half enhanced:
  // 0.5 + 0.5 × 0.5 = 0.75. From hop 15 the open gate with max_dry_wet 1 gives the enhanced hop
  // alone, 0.5.
  for (size_t hop = 0; hop <= 14; ++hop) expect_hop(output, dry, hop, 0.75f);
  for (size_t hop = 15; hop < 40; ++hop) expect_hop(output, dry, hop, 0.5f);
}

TEST_F(ProcessorMixing, InitializeKeepsTheRoutingUntilTheNetworkPathIsLeft) {
  MixedStream s(smooth_mixer_model(20), 1);  // 2 routing hops
  const auto speech = [](size_t) { return 0.9f; };
  const auto dry = delayed(s.input[0], s.delay);
  // The first run completes the handover after two speech hops.
  s.run(speech);
  ASSERT_TRUE(s.processor->vad_state()->decision());
  ASSERT_EQ(s.processor->initialize({48000, 1, 480, false}), OXA_SUCCESS);
  EXPECT_TRUE(s.processor->vad_state()->decision()) << "initialize keeps the decision";
  auto output = s.run(speech)[0];
  // There are no 0.75 hops here, because the second run starts after the handover.
  for (size_t hop = 0; hop < 40; ++hop) expect_hop(output, dry, hop, 0.5f);

  // A pass-through call after initialize still resets what the network
  // path left behind, the routing included.
  ASSERT_EQ(s.processor->initialize({48000, 1, 480, false}), OXA_SUCCESS);
  auto& parameters = *s.processor->parameter_state();
  parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS, 1.0f);
  std::vector<float> silence(480, 0.0f);
  // This bypassed call leaves the network path, which resets routing, so the next run routes its
  // first two hops again.
  ASSERT_EQ(s.processor->process(silence.data(), 1, 480), OXA_SUCCESS);
  parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS, 0.0f);
  output = s.run(speech)[0];
  for (size_t hop = 0; hop < 2; ++hop) expect_hop(output, dry, hop, 0.75f);
  for (size_t hop = 2; hop < 40; ++hop) expect_hop(output, dry, hop, 0.5f);
}

TEST_F(ProcessorMixing, GateSilencesWithoutSpeechOnceRoutingIsOff) {
  // The variable is set with an empty value before MixedStream runs initialize.
  setenv("OXA_DISABLE_SMART_MIXER_ROUTING", "", 1);
  MixedStream s(smooth_mixer_model(100), 2);
  const auto output = s.run([](size_t hop) { return hop < 10 ? 0.9f : 0.0f; });
  const auto mean = s.delayed_mean();
  for (const auto& channel : output) {
    // The gate window is six and the majority three. At hop 12, hops 7 to 9 still make three
    // active hops among the last six; at hop 13 only two remain, so the gate closes.
    for (size_t hop = 0; hop < 13; ++hop) expect_hop(channel, mean, hop, 0.5f);
    for (size_t hop = 13; hop < 40; ++hop) expect_hop(channel, mean, hop, 0.0f);
  }
}

TEST_F(ProcessorMixing, TuningVariablesAreReadAtEveryInitialize) {
  setenv("OXA_DISABLE_SMART_MIXER_ROUTING", "", 1);
  MixedStream s(smooth_mixer_model(100), 1);
  // Set after construction, and read by the second initialize below.
  setenv("OXA_SMOOTH_MIXER_MAX_DRY_WET", "0", 1);
  ASSERT_EQ(s.processor->initialize({48000, 1, 480, false}), OXA_SUCCESS);
  // No share of the enhanced hop: the open gate passes the delayed input.
  const auto output = s.run([](size_t) { return 0.9f; })[0];
  const auto dry = delayed(s.input[0], s.delay);
  for (size_t hop = 0; hop < 40; ++hop) expect_hop(output, dry, hop, 1.0f);
}

TEST_F(ProcessorMixing, LevelZeroGivesTheGatedDryDownmix) {
  setenv("OXA_DISABLE_SMART_MIXER_ROUTING", "", 1);
  MixedStream s(smooth_mixer_model(100), 2);
  // Keeps the network running at level zero, so the gate still receives probabilities.
  s.processor->vad_state()->mark_in_use();
  s.processor->parameter_state()->set_parameter(OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL, 0.0f);
  // At level zero the threshold, 0.6 × √0 = 0, is clipped up to the low clip of 0.1, so 0.3 keeps
  // the gate open.
  const auto output = s.run([](size_t hop) { return hop < 20 ? 0.3f : 0.0f; });
  const auto mean = s.delayed_mean();
  for (const auto& channel : output) {
    expect_hop(channel, mean, 5, 1.0f);
    expect_hop(channel, mean, 30, 0.0f);
  }
}

TEST_F(ProcessorMixing, BypassDeliversTheDelayedInputWhileTheDetectorRuns) {
  MixedStream s(smooth_mixer_model(0), 2);
  s.processor->vad_state()->mark_in_use();
  s.processor->parameter_state()->set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS, 1.0f);
  const auto output = s.run([](size_t hop) { return hop < 20 ? 0.9f : 0.0f; });
  for (size_t c = 0; c < 2; ++c) EXPECT_EQ(output[c], delayed(s.input[c], s.delay)) << c;
  EXPECT_EQ(s.script->steps, 40 + 1) << "the network ran every hop (after the probe)";
  // The last twenty hops are quiet, so the decision ends false, while the first twenty still added
  // to the speech count.
  EXPECT_FALSE(s.processor->vad_state()->decision());
  EXPECT_GT(s.processor->counters().speech, 0u);
}

TEST_F(ProcessorMixing, LeavingTheNetworkPathResetsItOnceAndKeepsTheQueue) {
  auto script = std::make_shared<test::NetworkScript>();
  auto processor = scripted_processor({}, script);
  ASSERT_EQ(processor->initialize({48000, 1, 512, false}), OXA_SUCCESS);
  const int resets_after_initialize = script->resets;
  const auto input = noise(512 * 30, 30);
  auto& parameters = *processor->parameter_state();
  const auto output = stream(*processor, {input}, {512}, [&](size_t call) {
    // Calls 10 to 19 are bypassed; all the others run the network.
    parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS, call >= 10 && call < 20 ? 1.0f : 0.0f);
  })[0];
  // Ten bypassed calls in a row cause one reset, not one per call.
  EXPECT_EQ(script->resets - resets_after_initialize, 1);
  // Calls 12 to 19 carry only bypassed hops: exactly the delayed input.
  const auto expected = delayed(input, 928);
  // With a delay of 928, call 12 starts at output 6144, which is fed by input 5216 from call 10,
  // the first bypassed call. Call 11 still draws on call 9.
  for (size_t i = 12 * 512; i < 20 * 512; ++i) ASSERT_EQ(output[i], expected[i]) << i;
  // Hop 21, the first of call 20, restarts the analysis from silence; the
  // hops after it carry the delayed input again.
  const size_t resumed = 448 + 21 * 480;
  for (size_t i = resumed; i < resumed + 480; ++i) ASSERT_NEAR(output[i], 0.0f, 1e-6f) << i;
  for (size_t i = resumed + 480; i < 30 * 512; ++i) {
    ASSERT_NEAR(output[i], expected[i], 1e-5f) << i;
  }
}

}  // namespace
}  // namespace oxa::core
