/*
 * Tests SpeechDetector in its two modes. In probability mode it thresholds a network probability;
 * in energy mode it gates the hop's samples into a scratch buffer and decides from their level.
 * Durations in VadParameters become hop counts for its hysteresis and are recomputed by apply and
 * by retime. A retime or a changed window clears the history, while apply with the same window
 * keeps it.
 */
#include "core/vad/speech_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/invariant.h"

namespace oxa::core {
namespace {

using Mode = SpeechDetector::Mode;

// A sensitivity of 6 gives an energy threshold of 1e-6.
constexpr VadParameters kDefaults{
    .speech_hold_duration = 0.03f, .minimum_speech_duration = 0.0f, .sensitivity = 6.0f};

TEST(SpeechDetector, DurationsBecomeHopsOfItsTimingBase) {
  // Arguments are hold 0.03 s, minimum speech 0.05 s and sensitivity 0.5. With 10 ms hops the hold
  // gives a window of 6 and the minimum a run of 5.
  SpeechDetector detector(Mode::Probability, 48000, 480, {0.03f, 0.05f, 0.5f});
  EXPECT_EQ(detector.hysteresis().window(), 6u);
  EXPECT_EQ(detector.hysteresis().majority(), 3u);
  EXPECT_EQ(detector.hysteresis().minimum_run(), 5u);
  EXPECT_EQ(detector.hysteresis().threshold(), 0.5f);
}

TEST(SpeechDetector, EnergyThresholdIsTenToTheMinusSensitivity) {
  SpeechDetector detector(Mode::Energy, 48000, 480, kDefaults);
  EXPECT_FLOAT_EQ(detector.hysteresis().threshold(), 1e-6f);
  detector.apply({0.03f, 0.0f, 15.0f});
  EXPECT_FLOAT_EQ(detector.hysteresis().threshold(), 1e-15f);
}

TEST(SpeechDetector, ProbabilityModeThresholdsTheNetworkOutput) {
  SpeechDetector detector(Mode::Probability, 48000, 480, {0.03f, 0.0f, 0.5f});
  // Speech must be strictly above the threshold, so 0.5 does not count.
  EXPECT_FALSE(detector.update(0.5f, {}, {}));
  EXPECT_TRUE(detector.update(0.51f, {}, {}));
  EXPECT_TRUE(detector.decision());
  // Probability mode requires a probability; passing none breaks an invariant.
  EXPECT_THROW(detector.update(std::nullopt, {}, {}), InvariantViolation);
}

TEST(SpeechDetector, ChangingTheHoldClearsTheHistory) {
  SpeechDetector detector(Mode::Probability, 48000, 480, {0.03f, 0.0f, 0.5f});
  // Six hops at 1.0 fill the whole window.
  for (int i = 0; i < 6; ++i) detector.update(1.0f, {}, {});
  detector.apply({0.03f, 0.0f, 0.5f});
  EXPECT_TRUE(detector.update(0.0f, {}, {})) << "same window keeps the history";
  // A 50 ms hold makes the window 10 hops.
  detector.apply({0.05f, 0.0f, 0.5f});
  EXPECT_EQ(detector.hysteresis().window(), 10u);
  EXPECT_FALSE(detector.update(0.0f, {}, {}));
}

TEST(SpeechDetector, RetimeKeepsDurationsAndClearsHistory) {
  struct Case {
    uint32_t rate;
    size_t hop;
    size_t window;
    size_t minimum_run;
  };
  // From a window of 6 and a run of 5 at 480/48000: 30 ms hold, 50 ms run.
  const Case cases[] = {
      {16000, 160, 6, 5}, {44100, 441, 6, 5}, {48000, 960, 4, 3}, {96000, 512, 12, 9}};
  // At 96000/512 a hop is 5.33 ms, so the hold is 5.625 hops, giving a window of 12, and 50 ms is
  // 9.375 hops, giving a run of 9. At 48000/960 the 20 ms hop gives 1.5 and 2.5 hops, which become
  // a window of 4 and a run of 3.
  for (const auto& c : cases) {
    SpeechDetector detector(Mode::Probability, 48000, 480, {0.03f, 0.05f, 0.5f});
    for (int i = 0; i < 6; ++i) detector.update(1.0f, {}, {});
    detector.retime(c.rate, c.hop);
    EXPECT_EQ(detector.hysteresis().window(), c.window) << c.rate << "/" << c.hop;
    EXPECT_EQ(detector.hysteresis().minimum_run(), c.minimum_run) << c.rate << "/" << c.hop;
    EXPECT_FALSE(detector.update(0.0f, {}, {})) << "history cleared";
  }
}

// A 440 Hz sine at 48 kHz.
std::vector<float> tone(size_t n, float amplitude) {
  std::vector<float> samples(n);
  for (size_t i = 0; i < n; ++i) {
    samples[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 48000.0f);
  }
  return samples;
}

TEST(SpeechDetector, EnergyModeHearsAGatedToneAndNotSilence) {
  SpeechDetector detector(Mode::Energy, 48000, 480, kDefaults);
  detector.retime(48000, 480);
  std::vector<float> scratch(480);
  const std::vector<float> silence(480, 0.0f);
  // Silence does not open the gate.
  EXPECT_FALSE(detector.update(std::nullopt, silence, scratch));

  const auto loud = tone(480, 0.5f);
  bool heard = false;
  // Keeps only the last hop's result, giving the gate three hops to open fully.
  for (int hop = 0; hop < 3; ++hop) heard = detector.update(std::nullopt, loud, scratch);
  EXPECT_TRUE(heard);
  // The gate passes the tone unchanged once fully open.
  EXPECT_FLOAT_EQ(scratch[479], loud[479]);

  // A faint hum below the gate's thresholds is released to silence.
  const auto hum = tone(480, 0.001f);
  for (int hop = 0; hop < 60; ++hop) detector.update(std::nullopt, hum, scratch);
  EXPECT_FALSE(detector.decision());
  for (float s : scratch) EXPECT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace oxa::core
