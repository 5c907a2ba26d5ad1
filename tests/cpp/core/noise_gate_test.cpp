#include "core/vad/noise_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace oxa::core {
namespace {

TEST(NoiseGate, AttacksOverSixMillisecondsAndReleasesOverFourHundred) {
  NoiseGate gate;
  gate.configure(48000);
  // Closed at the start: the first sample is silenced.
  std::vector<float> loud(288 + 10, 0.5f);
  gate.process(loud);
  EXPECT_LT(loud[0], 1e-4f);
  EXPECT_GT(loud[100], 0.0f);
  EXPECT_LT(loud[100], 0.5f);
  EXPECT_FLOAT_EQ(loud.back(), 0.5f) << "fully open after 6 ms";

  // Below the close threshold the gain falls back to 0 within 400 ms.
  std::vector<float> faint(19200 + 200, 0.005f);
  gate.process(faint);
  EXPECT_GT(faint[5000], 0.0f);
  EXPECT_LT(faint[5000], 0.005f);
  EXPECT_EQ(faint.back(), 0.0f);
}

// The peak falls 5 / (0.013333 × rate) per sample, so a steady level a
// holds a peak of a minus that step: the gate opens above 0.01778 (−35 dB)
// and stays open only while the peak is at least 0.01 (−40 dB). At 192 kHz
// the step is small enough to show the open threshold; at 48 kHz (a step of
// 0.0078) the close threshold decides.
TEST(NoiseGate, SteadyLevelsAgainstTheOpenAndCloseThresholds) {
  struct Case {
    uint32_t rate;
    float start;  // the level of one loud hop first, or 0 for none
    float level;
    bool open;
  };
  const Case cases[] = {
      {192000, 0.0f, 0.0177f, false}, {192000, 0.0f, 0.0179f, true}, {192000, 0.5f, 0.0125f, true},
      {48000, 0.0f, 0.0179f, true},   {48000, 0.5f, 0.0185f, true},  {48000, 0.5f, 0.0170f, false},
      {48000, 0.5f, 0.0095f, false},
  };
  for (const Case& c : cases) {
    NoiseGate gate;
    gate.configure(c.rate);
    std::vector<float> start(480, c.start);
    gate.process(start);
    std::vector<float> steady(20000, c.level);
    gate.process(steady);
    EXPECT_EQ(steady.back(), c.open ? c.level : 0.0f)
        << c.rate << " Hz: " << c.start << " then " << c.level;
  }
}

TEST(NoiseGate, ResetClosesTheGate) {
  NoiseGate gate;
  gate.configure(16000);
  std::vector<float> loud(200, 0.5f);
  gate.process(loud);
  ASSERT_FLOAT_EQ(loud.back(), 0.5f);
  gate.reset();
  std::vector<float> again(1, 0.5f);
  gate.process(again);
  EXPECT_LT(again[0], 0.01f);
}

}  // namespace
}  // namespace oxa::core
