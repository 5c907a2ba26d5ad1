/*
 * Tests SmartRouting, which keeps holding until it has seen the configured number of consecutive
 * hops above its threshold, then stays released until reset. A probability equal to the threshold
 * breaks the run, and a disabled instance never holds.
 */
#include "core/mixing/smart_routing.h"

#include <gtest/gtest.h>

namespace oxa::core {
namespace {

TEST(SmartRouting, HandsOverAfterEnoughConsecutiveSpeech) {
  SmartRouting routing(true, 0.5f, 10);
  for (int hop = 1; hop <= 10; ++hop) EXPECT_TRUE(routing.holds(0.9f)) << hop;
  // Ten hops above 0.5 fill the count, so the eleventh no longer holds.
  EXPECT_FALSE(routing.holds(0.9f)) << "hop 11";
  EXPECT_FALSE(routing.holds(0.0f)) << "decided stays decided";
}

TEST(SmartRouting, AHopAtTheThresholdRestartsTheCount) {
  SmartRouting routing(true, 0.5f, 3);
  EXPECT_TRUE(routing.holds(0.9f));
  EXPECT_TRUE(routing.holds(0.9f));
  // 0.5 is not above the threshold, so the run starts again and needs three more hops.
  EXPECT_TRUE(routing.holds(0.5f));
  for (int hop = 1; hop <= 3; ++hop) EXPECT_TRUE(routing.holds(0.9f));
  EXPECT_FALSE(routing.holds(0.9f));
}

TEST(SmartRouting, ResetRestartsAndDisabledNeverHolds) {
  SmartRouting routing(true, 0.5f, 1);
  routing.holds(0.9f);
  ASSERT_FALSE(routing.holds(0.9f));
  routing.reset();
  EXPECT_TRUE(routing.holds(0.9f));

  SmartRouting disabled(false, 0.5f, 10);
  EXPECT_FALSE(disabled.holds(0.0f));
}

}  // namespace
}  // namespace oxa::core
