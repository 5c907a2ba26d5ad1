#pragma once

#include <cstdarg>
#include <exception>

namespace oxa {

// A violated engine invariant: a programming error, or a malformed model that
// building should have refused. Carries a fixed-size message so that raising
// it never allocates beyond the exception object itself. The C boundary turns
// it into OXA_ERROR_INTERNAL; it never crosses into the caller.
class InvariantViolation : public std::exception {
 public:
  explicit InvariantViolation(const char* message);
  const char* what() const noexcept override { return message_; }

 private:
  char message_[192];
};

// Raises InvariantViolation with a printf-style message.
[[noreturn]] void invariant_violation(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace oxa

#define OXA_INVARIANT(condition, ...)          \
  do {                                         \
    if (!(condition)) [[unlikely]] {           \
      ::oxa::invariant_violation(__VA_ARGS__); \
    }                                          \
  } while (0)
