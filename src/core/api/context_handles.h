#pragma once

#include <cstdint>
#include <memory>

#include "core/processor/parameter_state.h"
#include "core/vad/vad_state.h"
#include "oxa/oxa.h"

// Each context handle holds its own reference to the shared state, so it
// stays callable after its processor is destroyed.
struct OxaProcessorContext {
  std::shared_ptr<oxa::core::ParameterState> state;
};

struct OxaVadContext {
  std::shared_ptr<oxa::core::VadState> state;
};

namespace oxa::core {

// Stores a parameter through either kind of context: 0, 1, or 2 when the
// value is out of range.
template <class Context>
OxaErrorCode set_context_parameter(const Context* context, uint32_t id, float value) {
  if (context == nullptr) return OXA_ERROR_NULL_POINTER;
  return context->state->set_parameter(id, value) ? OXA_SUCCESS : OXA_ERROR_PARAMETER_OUT_OF_RANGE;
}

}  // namespace oxa::core
