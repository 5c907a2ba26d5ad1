#pragma once

#include <cstdint>
#include <string>

#include "oxa_sdk/support/exception_class.h"

namespace oxa::py {

// What a status code of the C library means to the binding layer.
struct StatusOutcome {
  enum class Kind {
    Success,
    // The layer never passes null, so the null-pointer code is its own defect.
    Defect,
    Error,
  };
  Kind kind;
  ExceptionClass exception = ExceptionClass::NONE;  // set for Error
  std::string message;                              // set for Error
};

// Maps every code of status.def to its exception and message; any other code,
// negative ones included, becomes UnknownError "Unknown error code: {code}".
StatusOutcome classify_status(int32_t code);

}  // namespace oxa::py
