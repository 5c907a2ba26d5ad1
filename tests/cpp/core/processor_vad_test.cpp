/*
 * Exercises the processor's voice-activity decision through vad_state: hold, minimum speech
 * duration and sensitivity, bypass with and without a detector context, and energy mode.
 * SpeechHeadProcessor scripts the network's speech probability, runs one 480-sample hop per call
 * and reads the decision after each one, so each vector entry is one hop. Marking the state in use
 * keeps the network running for the detector.
 */
#include <gtest/gtest.h>

#include "core/processor_fixture.h"

namespace oxa::core {
namespace {

// Speech-head model at 48 kHz: hops of 480, a 30 ms hold (window 6), no
// minimum speech, probability threshold 0.5.
struct SpeechHeadProcessor {
  std::shared_ptr<test::NetworkScript> script = std::make_shared<test::NetworkScript>();
  std::unique_ptr<Processor> processor;
  // One hop of constant signal; the decision comes from the scripted probability, not from these
  // samples.
  std::vector<float> buffer = std::vector<float>(480, 0.1f);

  SpeechHeadProcessor() {
    processor = scripted_processor(
        {.model_type = 2,
         .vad = test::VadSpec{.sensitivity = 0.5f, .speech_hold_duration = {0, 30'000'000}}},
        script);
    EXPECT_EQ(processor->initialize({48000, 1, 480, false}), OXA_SUCCESS);
    // Opens a detector context, as mark_in_use does in the other tests.
    processor->vad_state()->mark_in_use();
  }

  // One call (one hop) per probability; the decision after each.
  std::vector<bool> decisions(const std::vector<float>& probabilities) {
    std::vector<bool> out;
    for (float p : probabilities) {
      script->probability = p;
      EXPECT_EQ(processor->process(buffer.data(), 1, 480), OXA_SUCCESS);
      out.push_back(processor->vad_state()->decision());
    }
    return out;
  }
};

TEST(ProcessorVad, DecisionHoldsAfterABurstAndCountsSpeech) {
  SpeechHeadProcessor p;
  std::vector<float> probabilities(10, 0.9f);
  // 0.5 is not above the 0.5 threshold, so it counts as quiet.
  probabilities.insert(probabilities.end(), {0.1f, 0.1f, 0.1f, 0.5f});
  // With a window of six and a majority of three, the third quiet hop still sees hops 7 to 9
  // active, while the fourth sees only two of six.
  std::vector<bool> expected(13, true);
  expected.push_back(false);
  EXPECT_EQ(p.decisions(probabilities), expected);
  // Speech counts the samples of hops decided as speech: 13 hops × 480.
  EXPECT_EQ(p.processor->counters().speech, 13u * 480u);
}

TEST(ProcessorVad, ParametersTakeEffectFromTheNextCall) {
  SpeechHeadProcessor p;
  VadState& vad = *p.processor->vad_state();
  // 30 ms is three hops of minimum speech, so only the third consecutive speech hop turns the
  // decision on; the quiet hop at index 2 restarts the run.
  ASSERT_TRUE(vad.set_parameter(OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION, 0.03f));
  EXPECT_EQ(p.decisions({0.9f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f}),
            (std::vector<bool>{false, false, false, false, false, true}));

  // A new hold changes the window and forgets the burst.
  ASSERT_TRUE(vad.set_parameter(OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, 0.05f));
  EXPECT_EQ(p.decisions({0.1f}), std::vector<bool>{false});

  // In probability mode the sensitivity is the threshold itself, so 0.9 now fails and 0.96 passes.
  ASSERT_TRUE(vad.set_parameter(OXA_VAD_PARAMETER_SENSITIVITY, 0.95f));
  ASSERT_TRUE(vad.set_parameter(OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION, 0.0f));
  EXPECT_EQ(p.decisions({0.9f, 0.96f}), (std::vector<bool>{false, true}));
}

TEST(ProcessorVad, WithoutAContextBypassStopsTheNetworkAndKeepsTheDecision) {
  SpeechHeadProcessor p;
  p.decisions({0.9f});
  ASSERT_TRUE(p.processor->vad_state()->decision());

  auto script = std::make_shared<test::NetworkScript>();
  // No mark_in_use here, so bypass stops the network.
  auto quiet =
      scripted_processor({.model_type = 2, .vad = test::VadSpec{.sensitivity = 0.5f}}, script);
  ASSERT_EQ(quiet->initialize({48000, 1, 480, false}), OXA_SUCCESS);
  std::vector<float> buffer(480, 0.1f);
  script->probability = 0.9f;
  ASSERT_EQ(quiet->process(buffer.data(), 1, 480), OXA_SUCCESS);
  ASSERT_TRUE(quiet->vad_state()->decision());
  quiet->parameter_state()->set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS, 1.0f);
  const int steps = script->steps;
  script->probability = 0.0f;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(quiet->process(buffer.data(), 1, 480), OXA_SUCCESS);
  // The step count does not change over ten bypassed calls, so the network did not run.
  EXPECT_EQ(script->steps, steps);
  EXPECT_TRUE(quiet->vad_state()->decision()) << "no network hop, no new decision";
}

TEST(ProcessorVad, EnergyModeDetectsALoudSignal) {
  auto processor = passthrough_processor();
  // The passthrough model drives energy mode here; 160 frames is one 10 ms hop at 16 kHz.
  ASSERT_EQ(processor->initialize({16000, 1, 160, false}), OXA_SUCCESS);
  processor->vad_state()->mark_in_use();
  std::vector<float> silence(160, 0.0f);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(processor->process(silence.data(), 1, 160), OXA_SUCCESS);
  EXPECT_FALSE(processor->vad_state()->decision());
  bool heard = false;
  // Accepts a positive decision on any of the five loud calls, since the hysteresis may need
  // several hops to open.
  for (int i = 0; i < 5; ++i) {
    auto loud = noise(160, i);
    ASSERT_EQ(processor->process(loud.data(), 1, 160), OXA_SUCCESS);
    heard = heard || processor->vad_state()->decision();
  }
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace oxa::core
