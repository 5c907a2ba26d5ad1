/*
 * oxa.h — the C-level interface of the speech-enhancement engine.
 *
 * Usage, in calling order:
 *
 *   OxaModel* model;
 *   oxa_model_create_from_file(&model, "speech.oxamodel");      // load once, share freely
 *   OxaProcessor* proc;
 *   oxa_processor_create(&proc, model, NULL);                   // one per audio stream
 *   oxa_processor_initialize(proc, 48000, 2, 480, false);       // allocates; not on audio threads
 *   for (;;) oxa_processor_process_sequential(proc, audio, 2, 480);  // real-time safe
 *   oxa_processor_destroy(proc);
 *   oxa_model_destroy(model);
 *
 * Conventions:
 * - Every function that can fail returns an OxaErrorCode (0 is success) and
 *   never aborts or throws. Out-arguments are written only on success.
 * - A null handle or null out-pointer yields OXA_ERROR_NULL_POINTER and changes
 *   nothing. Destroy functions accept null.
 * - The library keeps no pointer the caller passed in beyond the call, except
 *   the handles it created itself.
 * - Phases: "create" and "initialize" allocate; "process" allocates nothing and
 *   takes no lock; "context" functions are lock-free and may run on any thread
 *   at any time, also while another thread processes.
 */
#ifndef OXA_OXA_H
#define OXA_OXA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(OXA_BUILDING_LIBRARY)
#define OXA_API __attribute__((visibility("default")))
#else
#define OXA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes, generated from status.def. Signed 32-bit. */
typedef int32_t OxaErrorCode;
enum {
#define OXA_STATUS(code, symbol, message, python_exception) symbol = code,
#include "oxa/status.def"
#undef OXA_STATUS
};

/* A loaded model. Immutable and reference-counted: every processor created
 * from it holds its own reference, so the handle may be destroyed while those
 * processors live. Usable from any number of threads at once. */
typedef struct OxaModel OxaModel;

/* One processor (one audio stream). Owned by one caller and used by one
 * thread at a time. */
typedef struct OxaProcessor OxaProcessor;

/* A reference to a processor's parameter state. Each handle holds its own
 * reference, so it stays valid (and callable) after the processor is gone. */
typedef struct OxaProcessorContext OxaProcessorContext;

/* A reference to a processor's voice-activity state; lives like the above. */
typedef struct OxaVadContext OxaVadContext;

/* Processor parameter ids. The core knows only these two; every id other than
 * OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL addresses bypass. */
typedef uint32_t OxaProcessorParameter;
enum {
  OXA_PROCESSOR_PARAMETER_BYPASS = 0,
  OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL = 1,
};

/* Voice-activity parameter ids. */
typedef uint32_t OxaVadParameter;
enum {
  OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION = 0,
  OXA_VAD_PARAMETER_SENSITIVITY = 1,
  OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION = 2,
};

/* Telemetry settings for oxa_processor_create. Read during the call only. */
typedef struct OxaTelemetryConfig {
  uint8_t enable;              /* 0 or 1 */
  const char* session_id;      /* NUL-terminated UTF-8, or NULL for a random one;
                                  invalid UTF-8 is replaced, not rejected */
  uint32_t export_interval_ms; /* 0 selects the default */
} OxaTelemetryConfig;

/* ---- Library ------------------------------------------------------------ */

/* The SDK version, "0.19.0". Static text owned by the library; never fails. */
OXA_API const char* oxa_get_sdk_version(void);

/* The only model-file format version this library accepts (4). */
OXA_API uint32_t oxa_get_compatible_model_version(void);

/* Tags telemetry with the language binding in use. Ids above 7 are ignored;
 * the first accepted id wins for the life of the process. Any thread. */
OXA_API void oxa_set_sdk_id(uint32_t id);

/* ---- Model -------------------------------------------------------------- */

/* Loads and validates a model file. `path` is NUL-terminated UTF-8, borrowed
 * for the call. On success *out receives a new handle owned by the caller,
 * released with oxa_model_destroy.
 * Returns 0, 1 (null argument), 100 (invalid contents), 101 (format version),
 * 102 (path not UTF-8), 103 (cannot open or map), 104 (data unaligned). */
OXA_API OxaErrorCode oxa_model_create_from_file(OxaModel** out, const char* path);

/* Drops the handle's reference; the file is unmapped once no processor holds
 * one either. Null is ignored. */
OXA_API void oxa_model_destroy(OxaModel* model);

/* The model identifier, NUL-terminated UTF-8 owned by the handle and valid
 * until it is destroyed; the same pointer on every call. NULL for a null
 * handle. */
OXA_API const char* oxa_model_get_id(const OxaModel* model);

/* Writes the model's native sample rate in Hz. Returns 0 or 1. */
OXA_API OxaErrorCode oxa_model_get_optimal_sample_rate(const OxaModel* model, uint32_t* out);

/* Writes the frames per call that add no buffering delay at `sample_rate`:
 * floor(sample_rate * hop_size / native_rate). Returns 0 or 1. */
OXA_API OxaErrorCode oxa_model_get_optimal_num_frames(const OxaModel* model, uint32_t sample_rate,
                                                      size_t* out);

/* ---- Processor (phase: create / initialize / process) ------------------- */

/* Creates a processor for `model` (borrowed; the processor takes its own
 * reference). `telemetry` is borrowed for the call; NULL leaves the decision
 * to the environment. Telemetry is not exported yet: the record is accepted
 * and ignored. On success *out receives a new handle owned by the caller.
 * The processor is not yet initialized.
 * Returns 0, 1, or 100 when the model's network cannot be run. */
OXA_API OxaErrorCode oxa_processor_create(OxaProcessor** out, const OxaModel* model,
                                          const OxaTelemetryConfig* telemetry);

/* Releases everything the processor owns. Context handles stay valid. Null is
 * ignored. */
OXA_API void oxa_processor_destroy(OxaProcessor* processor);

/* Configures the processor for an audio stream; allocates, so it must not be
 * called from a real-time thread. Sample rate 8000..192000 Hz, at least one
 * channel and one frame. Returns 0, 1, or 4 (configuration unsupported: the
 * processor is then left uninitialized). */
OXA_API OxaErrorCode oxa_processor_initialize(OxaProcessor* processor, uint32_t sample_rate,
                                              uint16_t num_channels, size_t num_frames,
                                              bool allow_variable_frames);

/* Enhances one buffer in place: `audio` holds num_channels * num_frames
 * samples, channel after channel, borrowed for the call. Real-time safe.
 * Returns 0, 1, 3 (not initialized), 5 (buffer does not fit the configuration:
 * the buffer is then filled with zeros; audio queued by earlier calls stays
 * queued), 7 (internal failure: the processor then needs a new
 * initialize). With allow_variable_frames any count up to the configured one
 * is accepted, 0 included. */
OXA_API OxaErrorCode oxa_processor_process_sequential(OxaProcessor* processor, float* audio,
                                                      uint16_t num_channels, size_t num_frames);

/* Creates a new context handle on the processor's parameter state, owned by
 * the caller (oxa_processor_context_destroy). Returns 0 or 1. */
OXA_API OxaErrorCode oxa_processor_get_processor_context(OxaProcessorContext** out,
                                                         OxaProcessor* processor);

/* Creates a new handle on the processor's voice-activity state, owned by the
 * caller (oxa_vad_context_destroy). Marks the detector as in use, which keeps
 * the network running in bypass and at enhancement level 0. Returns 0 or 1. */
OXA_API OxaErrorCode oxa_processor_get_vad_context(OxaVadContext** out, OxaProcessor* processor);

/* ---- Processor context (phase: context) --------------------------------- */

/* Drops the handle's reference. Null is ignored. */
OXA_API void oxa_processor_context_destroy(OxaProcessorContext* context);

/* Writes the total delay in samples at the configured rate (before the first
 * initialize: the model's base delay at its native rate). Returns 0 or 1. */
OXA_API OxaErrorCode oxa_get_output_delay(const OxaProcessorContext* context, size_t* out);

/* Sets a parameter; every id takes 0.0..1.0. Effective from the next process
 * call. Returns 0, 1, or 2 (out of range or NaN; nothing changes). */
OXA_API OxaErrorCode oxa_processor_context_set_parameter(const OxaProcessorContext* context,
                                                         OxaProcessorParameter parameter,
                                                         float value);

/* Writes a parameter's value (bypass reads 1.0 or 0.0). Returns 0 or 1. */
OXA_API OxaErrorCode oxa_processor_context_get_parameter(const OxaProcessorContext* context,
                                                         OxaProcessorParameter parameter,
                                                         float* out);

/* Requests a full reset at the start of the next process call. Returns 0 or 1. */
OXA_API OxaErrorCode oxa_processor_context_reset(const OxaProcessorContext* context);

/* ---- Voice-activity context (phase: context) ---------------------------- */

/* Drops the handle's reference. Null is ignored. */
OXA_API void oxa_vad_context_destroy(OxaVadContext* context);

/* Writes the latest speech decision. Returns 0 or 1. */
OXA_API OxaErrorCode oxa_vad_context_is_speech_detected(const OxaVadContext* context, bool* out);

/* Sets a detector parameter (durations in seconds). Effective from the next
 * process call. Returns 0, 1, or 2 (out of range or NaN; nothing changes). */
OXA_API OxaErrorCode oxa_vad_context_set_parameter(const OxaVadContext* context,
                                                   OxaVadParameter parameter, float value);

/* Writes a detector parameter (durations in seconds). Returns 0, 1, or 2 for
 * an id outside 0..2. */
OXA_API OxaErrorCode oxa_vad_context_get_parameter(const OxaVadContext* context,
                                                   OxaVadParameter parameter, float* out);

#ifdef __cplusplus
}
#endif

#endif /* OXA_OXA_H */
