/*
 * Classifies a C status code by searching a table built from status.def, giving success, a binding
 * defect or a Python exception with its message.
 */
#include "oxa_sdk/support/status_outcome.h"

namespace oxa::py {
namespace {

struct StatusRow {
  int32_t code;
  const char* message;
  ExceptionClass exception;
};

// One row per OXA_STATUS entry of status.def, in that file's order.
constexpr StatusRow kRows[] = {
#define OXA_STATUS(code, symbol, message, python_exception) \
  {code, message, ExceptionClass::python_exception},
#include "oxa/status.def"
#undef OXA_STATUS
};

}  // namespace

StatusOutcome classify_status(int32_t code) {
  // Zero is success without a table search.
  if (code == 0) return {StatusOutcome::Kind::Success, ExceptionClass::NONE, {}};
  for (const StatusRow& row : kRows) {
    if (row.code != code) continue;
    // A row mapped to NONE marks a binding defect, such as the null-pointer code.
    if (row.exception == ExceptionClass::NONE)
      return {StatusOutcome::Kind::Defect, ExceptionClass::NONE, {}};
    return {StatusOutcome::Kind::Error, row.exception, row.message};
  }
  // A code absent from the table, negative ones included, becomes UnknownError.
  return {StatusOutcome::Kind::Error, ExceptionClass::UnknownError,
          "Unknown error code: " + std::to_string(code)};
}

}  // namespace oxa::py
