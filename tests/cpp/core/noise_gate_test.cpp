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
