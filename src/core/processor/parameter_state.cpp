/*
 * Stores and reads the two context parameters through the relaxed atomics declared with the class.
 */
#include "core/processor/parameter_state.h"

#include "oxa/oxa.h"

namespace oxa::core {

bool ParameterState::set_parameter(uint32_t id, float value) {
  if (!(value >= 0.0f && value <= 1.0f)) return false;
  if (id == OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL) {
    enhancement_level_.store(value, std::memory_order_relaxed);
  } else {
    // Any id other than the enhancement level lands here: 0.5 turns bypass on, 0 turns it off.
    bypass_.store(value > 0.0f, std::memory_order_relaxed);
  }
  return true;
}

float ParameterState::parameter(uint32_t id) const {
  if (id == OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL) return enhancement_level();
  return bypass() ? 1.0f : 0.0f;
}

}  // namespace oxa::core
