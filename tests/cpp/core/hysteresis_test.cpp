/*
 * Checks the hysteresis gate: the window is twice the hold and capped at 600 hops, and the gate
 * stays open while at least half the window was active. It can also open through a minimum run of
 * consecutive active hops. Tiny threshold changes and re-setting the same window keep the history,
 * while real changes clear it.
 */
#include "core/vad/hysteresis.h"

#include <gtest/gtest.h>

#include <vector>

namespace oxa::core {
namespace {

std::vector<bool> run(Hysteresis& h, const std::vector<float>& measures) {
  std::vector<bool> decisions;
  for (float m : measures) decisions.push_back(h.update(m));
  return decisions;
}

Hysteresis gate(size_t hold_hops, size_t minimum_run, float threshold = 0.5f) {
  Hysteresis h;
  h.set_hold_hops(hold_hops);
  h.set_minimum_run(minimum_run);
  h.set_threshold(threshold);
  return h;
}

TEST(Hysteresis, WindowIsTwiceTheHoldCappedAt600) {
  Hysteresis h;
  h.set_hold_hops(3);
  EXPECT_EQ(h.window(), 6u);
  EXPECT_EQ(h.majority(), 3u);
  h.set_hold_hops(1000);
  EXPECT_EQ(h.window(), 600u);
  // The all-ones value still caps at 600, so doubling the hold does not wrap around.
  h.set_hold_hops(static_cast<size_t>(-1));
  EXPECT_EQ(h.window(), 600u);
  h.set_hold_hops(0);
  EXPECT_EQ(h.window(), 0u);
  // With an empty window, the majority is still 1.
  EXPECT_EQ(h.majority(), 1u);
}

TEST(Hysteresis, HoldsAfterABurstWhileHalfTheWindowWasActive) {
  // With a hold of 3, the window is 6 and the majority is 3. After ten active hops the window is
  // full, so zeros 1–3 still leave at least 3 active hops and the gate stays open, while zero 4
  // leaves 2 and the gate closes.
  Hysteresis h = gate(3, 0);
  std::vector<float> measures(10, 1.0f);
  measures.insert(measures.end(), 5, 0.0f);
  const std::vector<bool> expected = {true, true, true, true, true, true,  true, true,
                                      true, true, true, true, true, false, false};
  EXPECT_EQ(run(h, measures), expected);
}

TEST(Hysteresis, MinimumRunNeedsConsecutiveActiveHops) {
  Hysteresis h = gate(0, 3);
  // With a minimum run of 3, the first run of two ones never opens the gate, and after the zero
  // the third consecutive one opens it at index 5.
  EXPECT_EQ(run(h, {1, 1, 0, 1, 1, 1, 1}),
            (std::vector<bool>{false, false, false, false, false, true, true}));
}

TEST(Hysteresis, MeasureEqualToThresholdIsInactive) {
  Hysteresis h = gate(0, 0, 0.5f);
  EXPECT_FALSE(h.update(0.5f));
  EXPECT_TRUE(h.update(0.50001f));
}

TEST(Hysteresis, EmptyWindowOpensOnlyThroughTheRunRule) {
  Hysteresis h = gate(0, 2);
  // The second active hop opens the gate through the run rule, and because the window is empty,
  // the first inactive hop closes it.
  EXPECT_EQ(run(h, {1, 1, 0, 0}), (std::vector<bool>{false, true, false, false}));
}

TEST(Hysteresis, ThresholdMovesBelowToleranceKeepHistory) {
  Hysteresis h = gate(3, 0, 0.5f);
  run(h, {1, 1, 1, 1});
  // A relative change of 2^-20 is below the tolerance, so the threshold and history stay as they
  // were.
  h.set_threshold(0.5f * (1.0f + 0x1p-20f));
  EXPECT_EQ(h.threshold(), 0.5f);
  EXPECT_TRUE(h.update(0.0f)) << "history kept";
  h.set_threshold(0.6f);
  EXPECT_EQ(h.threshold(), 0.6f);
  EXPECT_FALSE(h.update(0.0f)) << "history cleared";
}

TEST(Hysteresis, WindowChangeClearsHistoryButSameWindowKeepsIt) {
  Hysteresis h = gate(3, 0);
  run(h, {1, 1, 1});
  h.set_hold_hops(3);
  EXPECT_TRUE(h.update(0.0f));
  h.set_hold_hops(4);
  EXPECT_FALSE(h.update(0.0f));
}

}  // namespace
}  // namespace oxa::core
