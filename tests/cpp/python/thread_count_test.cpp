/*
 * Checks how runtime_thread_count reads a thread-count text. Only plain decimal digits, optionally
 * after a single '+', are taken, and they must give a nonzero value that fits 64 bits. Anything
 * else, and a missing text, gives 1.
 */
#include "oxa_sdk/support/thread_count.h"

#include <gtest/gtest.h>

#include <string>

namespace oxa::py {
namespace {

struct Case {
  const char* text;
  std::size_t expected;
};

class RuntimeThreadCount : public testing::TestWithParam<Case> {};

TEST_P(RuntimeThreadCount, FollowsTheVariable) {
  EXPECT_EQ(runtime_thread_count(GetParam().text), GetParam().expected)
      << "text: \"" << GetParam().text << '"';
}

// 2^64 − 1 is the largest value accepted; one more overflows and falls back to 1.
INSTANTIATE_TEST_SUITE_P(Values, RuntimeThreadCount,
                         testing::Values(Case{"4", 4}, Case{"+4", 4}, Case{"007", 7},
                                         Case{"18446744073709551615", 18446744073709551615u},
                                         // Everything else falls back to one worker.
                                         Case{"0", 1}, Case{"+0", 1}, Case{"-2", 1}, Case{"abc", 1},
                                         Case{"", 1}, Case{"+", 1}, Case{"++4", 1}, Case{"+-4", 1},
                                         Case{" 4", 1}, Case{"4 ", 1}, Case{"4x", 1},
                                         Case{"0x10", 1}, Case{"1e3", 1},
                                         Case{"18446744073709551616", 1}, Case{"\xc3\xa9", 1},
                                         Case{"4\xff", 1}));

// A null pointer, standing for an unset variable, also gives one worker.
TEST(RuntimeThreadCount, UnsetGivesOne) { EXPECT_EQ(runtime_thread_count(nullptr), 1u); }

}  // namespace
}  // namespace oxa::py
