/*
 * Calls on a processor context handle, which reads and writes the ParameterState it shares with
 * its processor. Writes land in atomics that the processor reads once at the start of its next
 * process call.
 */
#include "core/api/context_handles.h"
#include "oxa/oxa.h"

extern "C" {

OXA_API void oxa_processor_context_destroy(OxaProcessorContext* context) { delete context; }

// Each successful initialize sets this delay: buffering latency plus analysis delay, in stream
// samples.
OXA_API OxaErrorCode oxa_get_output_delay(const OxaProcessorContext* context, size_t* out) {
  if (context == nullptr || out == nullptr) return OXA_ERROR_NULL_POINTER;
  *out = context->state->output_delay();
  return OXA_SUCCESS;
}

OXA_API OxaErrorCode oxa_processor_context_set_parameter(const OxaProcessorContext* context,
                                                         OxaProcessorParameter parameter,
                                                         float value) {
  return oxa::core::set_context_parameter(context, parameter, value);
}

OXA_API OxaErrorCode oxa_processor_context_get_parameter(const OxaProcessorContext* context,
                                                         OxaProcessorParameter parameter,
                                                         float* out) {
  if (context == nullptr || out == nullptr) return OXA_ERROR_NULL_POINTER;
  *out = context->state->parameter(parameter);
  return OXA_SUCCESS;
}

// Only raises a flag; the processor clears its queues and state when its next process call takes
// the request.
OXA_API OxaErrorCode oxa_processor_context_reset(const OxaProcessorContext* context) {
  if (context == nullptr) return OXA_ERROR_NULL_POINTER;
  context->state->request_reset();
  return OXA_SUCCESS;
}

}  // extern "C"
