#pragma once

#include "oxa/oxa.h"

namespace oxa::core {

// Runs the body of a C entry point; any exception that escapes it (a
// violated engine invariant, exhausted memory) becomes OXA_ERROR_INTERNAL
// so that nothing is thrown across the C boundary.
template <class Body>
OxaErrorCode guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return OXA_ERROR_INTERNAL;
  }
}

}  // namespace oxa::core
