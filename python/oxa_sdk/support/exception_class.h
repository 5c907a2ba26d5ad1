#pragma once

#include <cstddef>

namespace oxa::py {

// One enumerator per exception class of exceptions.def, in registration order.
enum class ExceptionClass {
#define OXA_EXCEPTION(name, arguments, doc) name,
#include "oxa_sdk/exceptions.def"
#undef OXA_EXCEPTION
  // Status codes without an exception of their own (success, null pointer).
  NONE,
};

inline constexpr std::size_t kNumExceptionClasses = static_cast<std::size_t>(ExceptionClass::NONE);

}  // namespace oxa::py
