#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace oxa {
namespace {

struct Utf8Case {
  std::string text;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedAndRejectsEveryMalformedClass) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},            // 2-byte
      {"\xE2\x82\xAC", true},           // 3-byte
      {"\xF0\x9F\x8E\xA7", true},       // 4-byte
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {std::string("a\0b", 3), true},   // zero is a valid code point
      {"\x80", false},                  // stray continuation
      {"\xC3", false},                  // truncated
      {"\xE2\x82", false},              // truncated
      {"\xC3\x28", false},              // bad continuation
      {"\xC0\xAF", false},              // overlong 2-byte
      {"\xE0\x80\xAF", false},          // overlong 3-byte
      {"\xF0\x80\x80\xAF", false},      // overlong 4-byte
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // 5-byte form
      {"\xFF", false},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace oxa
