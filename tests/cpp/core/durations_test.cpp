/*
 * Checks the conversion between float seconds and whole nanoseconds, the rounding from durations
 * to hop counts, and the saturating and NaN-aware helpers. Edge cases such as negative, NaN and
 * huge inputs are pinned to exact results.
 */
#include "core/durations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxa::core {
namespace {

TEST(Durations, SecondsTravelAsWholeNanoseconds) {
  EXPECT_EQ(nanos_from_seconds(0.015f), 15'000'000u);
  EXPECT_EQ(nanos_from_seconds(0.25f), 250'000'000u);
  // The float nearest 0.03 lies 0.67 ns below it.
  EXPECT_EQ(nanos_from_seconds(0.03f), 29'999'999u);
  // Negative and NaN durations clamp to zero, while huge ones saturate at the uint64 maximum.
  EXPECT_EQ(nanos_from_seconds(-1.0f), 0u);
  EXPECT_EQ(nanos_from_seconds(std::nanf("")), 0u);
  EXPECT_EQ(nanos_from_seconds(1e30f), std::numeric_limits<uint64_t>::max());
  EXPECT_FLOAT_EQ(seconds_from_nanos(3'500'000'000u), 3.5f);
}

struct HopsCase {
  float seconds;
  uint32_t rate;
  size_t hop;
  size_t hops;
};

TEST(Durations, DurationToHopsRoundsHalfAwayFromZero) {
  // 0.015 s at 48 kHz is 720 samples, or 1.5 hops of 480, which rounds up to 2. 0.005 s is 0.5 hop
  // and rounds to 1, while 0.0049 s is 0.49 hop and rounds to 0. With a 512 hop, 0.03 s is 1440 /
  // 512 = 2.8125, which rounds to 3.
  const HopsCase cases[] = {
      {0.03f, 48000, 480, 3},  {0.005f, 48000, 480, 1}, {0.0049f, 48000, 480, 0},
      {0.015f, 48000, 480, 2}, {0.03f, 44100, 441, 3},  {1.0f, 16000, 160, 100},
      {0.0f, 48000, 480, 0},   {0.03f, 48000, 512, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration_to_hops(nanos_from_seconds(c.seconds), c.rate, c.hop), c.hops)
        << c.seconds << " s at " << c.rate << " Hz, hop " << c.hop;
  }
}

TEST(Durations, SaturatingRoundAndNanAwareMax) {
  // 2.5 rounds away from zero to 3, negative values and NaN clamp to 0, and values over the limit
  // clamp to 100.
  EXPECT_EQ(saturating_round(2.5f, 100), 3u);
  EXPECT_EQ(saturating_round(-2.5f, 100), 0u);
  EXPECT_EQ(saturating_round(std::nanf(""), 100), 0u);
  EXPECT_EQ(saturating_round(1e12f, 100), 100u);
  // A NaN on either side yields the other operand.
  EXPECT_EQ(f32max(std::nanf(""), 2.0f), 2.0f);
  EXPECT_EQ(f32max(2.0f, std::nanf("")), 2.0f);
  EXPECT_EQ(f32max(-1.0f, -3.0f), -1.0f);
}

}  // namespace
}  // namespace oxa::core
