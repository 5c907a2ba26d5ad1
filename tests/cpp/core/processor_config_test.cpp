/*
 * Tests the Processor class directly. It checks how the output delay follows the audio config and
 * lookahead, and how sample counters rescale on a rate change. It checks that unsupported configs
 * leave the processor uninitialized but keep the last delay, that defaults are read from the
 * model, and that models that cannot run are refused at create with a specific message. Scripted
 * networks show that create runs a probe hop, which can fail on arena overrun or a missing
 * probability.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/processor_fixture.h"

namespace oxa::core {
namespace {

TEST(ProcessorConfig, OutputDelayBeforeAndAfterInitialize) {
  auto processor = passthrough_processor();
  const auto& parameters = *processor->parameter_state();
  // Before any initialize the delay reads 480.
  EXPECT_EQ(parameters.output_delay(), 480u);
  struct Case {
    AudioConfig config;
    size_t delay;
  };
  // The delay matches the frame count for 480, 441, 160 and 80 frames, but 512 frames at 48 kHz
  // gives 928; with the last flag set, 480 gives 960 and 80 gives 160.
  const Case cases[] = {
      {{48000, 1, 480, false}, 480}, {{48000, 1, 512, false}, 928}, {{48000, 1, 480, true}, 960},
      {{44100, 1, 441, false}, 441}, {{16000, 2, 160, false}, 160}, {{8000, 1, 80, true}, 160},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(processor->initialize(c.config), OXA_SUCCESS);
    EXPECT_EQ(parameters.output_delay(), c.delay)
        << c.config.sample_rate << " " << c.config.num_frames;
  }
}

TEST(ProcessorConfig, LookaheadAddsWholeHops) {
  // Each lookahead hop adds one hop of the current config: 480 + 2 × 480 at 48 kHz, and 160 + 2 ×
  // 160 at 16 kHz with 160 frames.
  auto processor = passthrough_processor({.lookahead_hops = 2});
  EXPECT_EQ(processor->parameter_state()->output_delay(), 480u + 960u);
  ASSERT_EQ(processor->initialize({16000, 1, 160, false}), OXA_SUCCESS);
  EXPECT_EQ(processor->parameter_state()->output_delay(), 160u + 320u);
}

TEST(ProcessorConfig, ARateChangeRescalesTheSampleCounters) {
  auto processor = passthrough_processor();
  ASSERT_EQ(processor->initialize({48000, 1, 480, false}), OXA_SUCCESS);
  // The VAD is marked in use before streaming; the check below requires a nonzero speech count.
  processor->vad_state()->mark_in_use();
  for (uint32_t call = 0; call < 10; ++call) {
    auto loud = noise(480, call);
    ASSERT_EQ(processor->process(loud.data(), 1, 480), OXA_SUCCESS);
  }
  ASSERT_GT(processor->counters().speech, 0u);
  const SampleCounters at_48k = processor->counters();

  // The same rate with other channel and frame counts keeps the counters unchanged.
  ASSERT_EQ(processor->initialize({48000, 2, 512, false}), OXA_SUCCESS);
  EXPECT_EQ(processor->counters().processed, at_48k.processed) << "same rate, same counts";
  ASSERT_EQ(processor->initialize({44100, 1, 441, false}), OXA_SUCCESS);
  const SampleCounters& rescaled = processor->counters();
  // The counters are rescaled by multiplying first, then dividing: 10 × 480 = 4800 samples at 48
  // kHz become 4800 × 44100 / 48000 = 4410.
  EXPECT_EQ(rescaled.processed, at_48k.processed * 44100 / 48000);
  EXPECT_EQ(rescaled.speech, at_48k.speech * 44100 / 48000);
  // Bypass was never set, so no samples were counted as bypassed.
  EXPECT_EQ(rescaled.bypassed, 0u);
}

TEST(ProcessorConfig, UnsupportedConfigurationsLeaveItUninitialized) {
  auto processor = passthrough_processor();
  ASSERT_EQ(processor->initialize({48000, 1, 512, false}), OXA_SUCCESS);
  // 7999 and 192001 lie just outside the accepted 8000 to 192000 Hz range (checked at the end); a
  // zero channel count, frame count or rate is also refused.
  const AudioConfig unsupported[] = {
      {7999, 1, 480, false}, {192001, 1, 480, false}, {48000, 0, 480, false},
      {48000, 1, 0, false},  {0, 1, 480, false},
  };
  std::vector<float> buffer(480);
  for (const auto& config : unsupported) {
    EXPECT_EQ(processor->initialize(config), OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED)
        << config.sample_rate << "/" << config.num_channels << "/" << config.num_frames;
    // The delay from the earlier 512-frame initialize (928) is kept after a refused config.
    EXPECT_EQ(processor->parameter_state()->output_delay(), 928u) << "delay kept";
    // A refused initialize makes even a previously initialized processor refuse audio.
    EXPECT_EQ(processor->process(buffer.data(), 1, 480), OXA_ERROR_NOT_INITIALIZED);
  }
  for (const uint32_t rate : {8000u, 192000u}) {
    EXPECT_EQ(processor->initialize({rate, 1, 480, false}), OXA_SUCCESS) << rate;
  }
}

TEST(ProcessorConfig, DefaultsComeFromTheModel) {
  auto processor =
      passthrough_processor({.default_enhancement_level = 0.7f,
                             .vad = test::VadSpec{.sensitivity = 4.0f,
                                                  .minimum_speech_duration = {0, 20'000'000},
                                                  .speech_hold_duration = {0, 100'000'000}}});
  EXPECT_EQ(processor->parameter_state()->enhancement_level(), 0.7f);
  const VadParameters vad = processor->vad_state()->parameters();
  EXPECT_FLOAT_EQ(vad.speech_hold_duration, 0.1f);
  EXPECT_FLOAT_EQ(vad.minimum_speech_duration, 0.02f);
  EXPECT_EQ(vad.sensitivity, 4.0f);
  // The maximum hold is 3.0 both before and after initializing at 16 kHz with 100 frames.
  EXPECT_FLOAT_EQ(processor->vad_state()->maximum_hold(), 3.0f);
  ASSERT_EQ(processor->initialize({16000, 1, 100, false}), OXA_SUCCESS);
  EXPECT_FLOAT_EQ(processor->vad_state()->maximum_hold(), 3.0f);

  // With nothing in the model, the defaults are a level of 1.0, a hold of 0.03 and a sensitivity
  // of 6.0.
  auto plain = passthrough_processor();
  EXPECT_EQ(plain->parameter_state()->enhancement_level(), 1.0f);
  EXPECT_FLOAT_EQ(plain->vad_state()->parameters().speech_hold_duration, 0.03f);
  EXPECT_EQ(plain->vad_state()->parameters().sensitivity, 6.0f);
}

TEST(ProcessorConfig, UnrunnableModelsAreRefusedAtCreate) {
  struct Case {
    const char* reason;
    test::ConfigSpec config;
  };
  const Case cases[] = {
      {"hop_size must be in (0, fft_size]", {.hop_size = 0}},
      {"hop_size must be in (0, fft_size]", {.fft_size = 480, .hop_size = 481}},
      {"VAD models should have a default config", {.model_type = 2}},
      {"Model should have a VAD output", {.model_type = 2, .vad = test::VadSpec{}}},
      {"Model should have a VAD output", {.dynamic_oa = test::DynamicOaSpec{}}},
  };
  for (const auto& c : cases) {
    auto processor = Processor::create(test::load_passthrough({.config = c.config}));
    ASSERT_FALSE(processor.ok()) << c.reason;
    // Each case must give exactly its listed message.
    EXPECT_EQ(processor.error().message, c.reason);
  }
}

TEST(ProcessorConfig, SkippingPostProcessingLetsASmoothMixerModelRunWithoutProbability) {
  // The variable is set only around create and unset straight after, so later tests do not see it;
  // an empty value counts as set.
  setenv("OXA_SKIP_MODEL_POSTPROCESSING", "", 1);
  auto processor =
      Processor::create(test::load_passthrough({.config = {.dynamic_oa = test::DynamicOaSpec{}}}));
  unsetenv("OXA_SKIP_MODEL_POSTPROCESSING");
  EXPECT_TRUE(processor.ok());
}

TEST(ProcessorConfig, ANetworkThatOverrunsItsArenaIsRefusedAtCreate) {
  auto script = std::make_shared<test::NetworkScript>();
  // A 64-byte stack arena is too small for the scripted network.
  auto processor = Processor::create(test::load_passthrough({.stack_arena_size = 64}),
                                     test::scripted_slot(script));
  EXPECT_FALSE(processor.ok());
  // One step shows that create ran a single probe hop and refused the model on it.
  EXPECT_EQ(script->steps, 1) << "refused on the probe hop";
}

TEST(ProcessorConfig, ANetworkThatWithholdsItsProbabilityIsRefusedAtCreate) {
  auto script = std::make_shared<test::NetworkScript>();
  script->withhold_probability = true;
  auto processor = Processor::create(
      test::load_passthrough({.stack_arena_size = test::scripted_stack_bytes(481),
                              .config = {.model_type = 2, .vad = test::VadSpec{}}}),
      test::scripted_slot(script));
  ASSERT_FALSE(processor.ok());
  EXPECT_EQ(processor.error().message, "Model should have a VAD output");
}

}  // namespace
}  // namespace oxa::core
