/*
 * C entry points that create, initialize and run a processor and open context handles on it. Each
 * function checks its pointer arguments first and returns OXA_ERROR_NULL_POINTER with nothing
 * changed, then does its work inside guarded. A processor must be created, then initialized
 * successfully, before process_sequential does anything but refuse. Context handles are separate
 * heap objects holding the processor's shared state, and each is released with its own destroy
 * function.
 */
#include "core/api/context_handles.h"
#include "core/api/guarded.h"
#include "core/api/model_handle.h"
#include "core/api/processor_handle.h"
#include "oxa/oxa.h"

using oxa::core::guarded;

extern "C" {

OXA_API OxaErrorCode oxa_processor_create(OxaProcessor** out, const OxaModel* model,
                                          const OxaTelemetryConfig* /*telemetry*/) {
  if (out == nullptr || model == nullptr) return OXA_ERROR_NULL_POINTER;
  return guarded([&] {
    // Any creation error is reduced to OXA_ERROR_MODEL_INVALID; its message is not passed on.
    auto processor = oxa::core::Processor::create(model->model);
    if (!processor) return OXA_ERROR_MODEL_INVALID;
    *out = new OxaProcessor{std::move(*processor)};
    return OXA_SUCCESS;
  });
}

// Deleting a null handle is a no-op.
OXA_API void oxa_processor_destroy(OxaProcessor* processor) { delete processor; }

OXA_API OxaErrorCode oxa_processor_initialize(OxaProcessor* processor, uint32_t sample_rate,
                                              uint16_t num_channels, size_t num_frames,
                                              bool allow_variable_frames) {
  if (processor == nullptr) return OXA_ERROR_NULL_POINTER;
  return guarded([&] {
    // Initialize first marks the processor uninitialized, so a failed call leaves it refusing to
    // process until a later call succeeds.
    return processor->processor->initialize({.sample_rate = sample_rate,
                                             .num_channels = num_channels,
                                             .num_frames = num_frames,
                                             .allow_variable_frames = allow_variable_frames});
  });
}

OXA_API OxaErrorCode oxa_processor_process_sequential(OxaProcessor* processor, float* audio,
                                                      uint16_t num_channels, size_t num_frames) {
  if (processor == nullptr || audio == nullptr) return OXA_ERROR_NULL_POINTER;
  return guarded([&] { return processor->processor->process(audio, num_channels, num_frames); });
}

OXA_API OxaErrorCode oxa_processor_get_processor_context(OxaProcessorContext** out,
                                                         OxaProcessor* processor) {
  if (out == nullptr || processor == nullptr) return OXA_ERROR_NULL_POINTER;
  return guarded([&] {
    *out = new OxaProcessorContext{processor->processor->parameter_state()};
    return OXA_SUCCESS;
  });
}

OXA_API OxaErrorCode oxa_processor_get_vad_context(OxaVadContext** out, OxaProcessor* processor) {
  if (out == nullptr || processor == nullptr) return OXA_ERROR_NULL_POINTER;
  return guarded([&] {
    const auto& state = processor->processor->vad_state();
    *out = new OxaVadContext{state};
    // Marking the state in use keeps the processor on its network path even at zero enhancement,
    // so the speech decision keeps updating for this handle.
    state->mark_in_use();
    return OXA_SUCCESS;
  });
}

}  // extern "C"
