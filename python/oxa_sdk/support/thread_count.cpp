#include "oxa_sdk/support/thread_count.h"

#include <charconv>
#include <cstring>

namespace oxa::py {

std::size_t runtime_thread_count(const char* text) {
  if (text == nullptr) return 1;
  const char* first = text[0] == '+' ? text + 1 : text;
  const char* last = text + std::strlen(text);
  // from_chars takes no sign itself, so "+-2" and "++2" fail here as they should.
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(first, last, count);
  if (first == last || error != std::errc{} || end != last || count == 0) return 1;
  return count;
}

}  // namespace oxa::py
