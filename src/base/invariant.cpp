/*
 * Raises InvariantViolation with a formatted message cut to its fixed buffer.
 */
#include "base/invariant.h"

#include <cstdio>
#include <cstring>

namespace oxa {

InvariantViolation::InvariantViolation(const char* message) {
  // "%s" keeps the text from being read as a format, and snprintf truncates it.
  std::snprintf(message_, sizeof message_, "%s", message);
}

void invariant_violation(const char* format, ...) {
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw InvariantViolation(text);
}

}  // namespace oxa
