#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "oxa/oxa.h"
#include "oxa_sdk/support/exception_class.h"

namespace oxa::py {

// Readies the exception classes and the internal-defect class; call once at import.
bool ready_exceptions();
PyTypeObject* exception_type(ExceptionClass exception);

// The one conversion of a status code into a Python exception: true for 0;
// otherwise sets the exception (or the internal-defect failure for the
// null-pointer code) and returns false. Takes the interpreter lock itself, so
// it may run on threads that do not hold it.
bool check_status(OxaErrorCode code);

// A handle written by a successful create call; null is a defect.
bool check_handle(const void* handle);

// check_status, then check_handle: the two tests of every create call.
inline bool check_created(OxaErrorCode code, const void* handle) {
  return check_status(code) && check_handle(handle);
}

// Raises the internal-defect failure, which derives from BaseException so that
// `except Exception` does not swallow a defect of this layer.
void raise_defect(const char* message);

// For C calls that can only fail on a dead handle: true for 0, otherwise the
// internal-defect failure reporting the equality assertion of `status`
// against 0 with `explanation`.
bool expect_success(OxaErrorCode status, const char* explanation);

}  // namespace oxa::py
