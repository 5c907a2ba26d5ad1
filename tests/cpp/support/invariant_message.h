#pragma once

#include <string>

#include "base/invariant.h"

namespace oxa::testing {

// The message of the InvariantViolation that `call` raises, or "no violation".
template <class Call>
std::string invariant_message(Call call) {
  try {
    call();
  } catch (const InvariantViolation& violation) {
    return violation.what();
  }
  return "no violation";
}

}  // namespace oxa::testing
