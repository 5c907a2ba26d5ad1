/*
 * Calls on a detector context handle, which shares the processor's VadState; the speech decision
 * read here is the one stored by the last network hop.
 */
#include "core/api/context_handles.h"
#include "oxa/oxa.h"

extern "C" {

OXA_API void oxa_vad_context_destroy(OxaVadContext* context) { delete context; }

OXA_API OxaErrorCode oxa_vad_context_is_speech_detected(const OxaVadContext* context, bool* out) {
  if (context == nullptr || out == nullptr) return OXA_ERROR_NULL_POINTER;
  *out = context->state->decision();
  return OXA_SUCCESS;
}

OXA_API OxaErrorCode oxa_vad_context_set_parameter(const OxaVadContext* context,
                                                   OxaVadParameter parameter, float value) {
  return oxa::core::set_context_parameter(context, parameter, value);
}

OXA_API OxaErrorCode oxa_vad_context_get_parameter(const OxaVadContext* context,
                                                   OxaVadParameter parameter, float* out) {
  if (context == nullptr || out == nullptr) return OXA_ERROR_NULL_POINTER;
  const auto value = context->state->parameter(parameter);
  // With no value from the state, the caller's out keeps whatever it held.
  if (!value) return OXA_ERROR_PARAMETER_OUT_OF_RANGE;
  *out = *value;
  return OXA_SUCCESS;
}

}  // extern "C"
