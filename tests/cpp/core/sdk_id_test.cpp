#include "core/sdk_id.h"

#include <gtest/gtest.h>

namespace oxa::core {
namespace {

// One process-wide value, so the whole life cycle is one test.
TEST(SdkId, FirstAcceptedIdWins) {
  EXPECT_FALSE(sdk_id().has_value());
  EXPECT_FALSE(set_sdk_id(9));
  EXPECT_FALSE(sdk_id().has_value());
  EXPECT_TRUE(set_sdk_id(3));
  EXPECT_FALSE(set_sdk_id(5));
  EXPECT_EQ(sdk_id(), 3u);
}

}  // namespace
}  // namespace oxa::core
