/*
 * Implements the Python Processor type, which owns one core OxaProcessor handle. The constructor
 * checks its arguments, registers the binding's SDK id, creates the core processor with optional
 * telemetry and optionally initializes it. Only then does it allocate the Python object and hand
 * it the handle. initialize and process hold an exclusive borrow of the object's flag for their
 * whole call, and the context getters hold a shared one. configured_channels records the channel
 * count of the last successful initialize and is passed with each buffer to process_samples.
 * dealloc destroys the handle; contexts keep their own reference to the shared state.
 */
#include "oxa_sdk/processor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "oxa/oxa.h"
#include "oxa_sdk/audio_buffer.h"
#include "oxa_sdk/borrow.h"
#include "oxa_sdk/contexts.h"
#include "oxa_sdk/conversions.h"
#include "oxa_sdk/errors.h"
#include "oxa_sdk/model.h"
#include "oxa_sdk/otel_config.h"
#include "oxa_sdk/processor_config.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

// Zero-initialised definition that ready_processor_type fills in; check_instance elsewhere
// compares against it.
PyTypeObject processor_type;

namespace {

// This module's binding tag for telemetry.
constexpr uint32_t kPythonSdkId = 3;

// ob_base comes first so a PyObject* to an instance can be reinterpreted as this struct.
struct ProcessorObject {
  PyObject ob_base;
  // Owned by the object from construction on; dealloc passes it to oxa_processor_destroy.
  OxaProcessor* handle;
  // Set by a successful initialize: whether the processor may process, and
  // how many channels a buffer holds.
  std::optional<uint16_t> configured_channels;
  // initialize and process take it exclusively, the context getters shared, so a call that cannot
  // get it fails without touching the handle.
  BorrowFlag borrow;
};

// Valid only for instances of processor_type, whose layout starts with ob_base.
ProcessorObject* processor_of(PyObject* self) { return reinterpret_cast<ProcessorObject*>(self); }

// Initializes the core processor; the interpreter lock stays held.
bool initialize_core(OxaProcessor* handle, PyObject* config) {
  // Callers have already checked that config is a ProcessorConfig, so the cast matches the layout.
  const auto* c = reinterpret_cast<ProcessorConfigObject*>(config);
  return check_status(oxa_processor_initialize(handle, c->sample_rate, c->num_channels,
                                               c->num_frames, c->allow_variable_frames));
}

// Builds the processor completely before tp_alloc, so a failure at any step leaves no half-made
// Python object; the type has no tp_init.
PyObject* new_processor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Only model is required; config and otel_config may be omitted.
  static constexpr Signature<3> sig{"Processor", {"model", "config", "otel_config"}, 1};
  std::array<PyObject*, 3> bound;
  if (!bind(sig, args, kwargs, bound)) return nullptr;
  PyObject* model = bound[0];
  // An omitted argument and an explicit None both become nullptr.
  PyObject* config = bound[1] == Py_None ? nullptr : bound[1];
  PyObject* otel = bound[2] == Py_None ? nullptr : bound[2];
  if (!check_instance(model, &model_type, sig.param(0)) ||
      (config != nullptr && !check_instance(config, &processor_config_type, sig.param(1))) ||
      (otel != nullptr && !check_instance(otel, &otel_config_type, sig.param(2)))) {
    return nullptr;
  }

  // Done before oxa_processor_create, so the tag is set by the time the core processor exists.
  oxa_set_sdk_id(kPythonSdkId);
  // Zero-initialised and filled only when otel_config is given; otherwise the core receives null.
  OxaTelemetryConfig record{};
  if (otel != nullptr && !to_telemetry_record(otel, record)) return nullptr;
  OxaProcessor* created = nullptr;
  const OxaErrorCode status =
      oxa_processor_create(&created, model_handle(model), otel == nullptr ? nullptr : &record);
  if (!check_created(status, created)) return nullptr;
  // Destroys the core processor if initialize_core or tp_alloc fails below; release at the
  // hand-off transfers ownership to the object.
  std::unique_ptr<OxaProcessor, decltype(&oxa_processor_destroy)> handle(created,
                                                                         oxa_processor_destroy);
  // A rejected configuration fails construction, and the guard destroys the created handle.
  if (config != nullptr && !initialize_core(handle.get(), config)) return nullptr;

  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  ProcessorObject* processor = processor_of(self);
  processor->handle = handle.release();
  // tp_alloc returns memory without running C++ constructors, so the optional and the flag must be
  // constructed in place before use.
  new (&processor->configured_channels) std::optional<uint16_t>();
  // With no config the optional stays empty until initialize succeeds.
  if (config != nullptr) {
    processor->configured_channels = reinterpret_cast<ProcessorConfigObject*>(config)->num_channels;
  }
  new (&processor->borrow) BorrowFlag();
  return self;
}

void dealloc(PyObject* self) {
  oxa_processor_destroy(processor_of(self)->handle);
  Py_TYPE(self)->tp_free(self);
}

// Reconfigures the existing core processor in place; the borrow is checked before the arguments
// are bound.
PyObject* initialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> sig{"Processor.initialize", {"config"}};
  ProcessorObject* processor = processor_of(self);
  const ExclusiveBorrow borrow(processor->borrow);
  if (!borrow.held()) return nullptr;
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  if (!check_instance(bound[0], &processor_config_type, sig.param(0))) return nullptr;
  // configured_channels changes only after the core accepts the config, so a failed call leaves
  // the earlier channel count in effect.
  if (!initialize_core(processor->handle, bound[0])) return nullptr;
  processor->configured_channels = reinterpret_cast<ProcessorConfigObject*>(bound[0])->num_channels;
  Py_RETURN_NONE;
}

// Copies the caller's array, enhances the copy in place and returns it, so the input is never
// written.
PyObject* process(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> sig{"Processor.process", {"buffer"}};
  ProcessorObject* processor = processor_of(self);
  const ExclusiveBorrow borrow(processor->borrow);
  if (!borrow.held()) return nullptr;
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  AudioCopy audio = copy_audio(bound[0], sig.param(0));
  // A null array means copy_audio rejected the argument or failed, and nothing needs releasing.
  if (audio.array == nullptr) return nullptr;

  OxaErrorCode status = OXA_SUCCESS;
  // The interpreter lock is released while the core runs; the samples belong to the copy held
  // here, and the exclusive borrow stays held throughout.
  Py_BEGIN_ALLOW_THREADS status = process_samples(processor->handle, processor->configured_channels,
                                                  audio.samples, audio.num_samples);
  // On failure the copy's only reference is dropped, so nothing leaks.
  Py_END_ALLOW_THREADS if (!check_status(status)) {
    Py_DECREF(audio.array);
    return nullptr;
  }
  // The copy's new reference passes to the caller.
  return audio.array;
}

// Context creation can only fail for a dead processor: a defect either way.
template <class Handle, OxaErrorCode (*create)(Handle**, OxaProcessor*)>
PyObject* get_context(PyObject* self, const char* explanation) {
  // Shared borrow: several contexts may be taken, but not while initialize or process holds the
  // flag.
  ProcessorObject* processor = processor_of(self);
  const SharedBorrow borrow(processor->borrow);
  if (!borrow.held()) return nullptr;
  Handle* handle = nullptr;
  // expect_success receives the explanation text, and check_handle catches a success status that
  // returned null.
  if (!expect_success(create(&handle, processor->handle), explanation) || !check_handle(handle)) {
    return nullptr;
  }
  // The context holds its own reference to the shared state, so it outlives this processor.
  return wrap_context(handle);
}

PyObject* get_processor_context(PyObject* self, PyObject*) {
  return get_context<OxaProcessorContext, oxa_processor_get_processor_context>(
      self, "the status check of `oxa_processor_get_processor_context` did not succeed");
}

PyObject* get_vad_context(PyObject* self, PyObject*) {
  return get_context<OxaVadContext, oxa_processor_get_vad_context>(
      self, "the status check of `oxa_processor_get_vad_context` did not succeed");
}

// The fastcall entries go through as_method because their real signatures differ from PyCFunction;
// each docstring's first line becomes the method's text signature.
PyMethodDef kMethods[] = {
    {"initialize", as_method(initialize), METH_FASTCALL | METH_KEYWORDS,
     "initialize($self, config)\n--\n\n"
     "Configures the processor for an audio stream.\n\n"
     "Must be called before any audio is processed, and again whenever the stream's\n"
     "configuration changes. The model's optimal sample rate and frame count give\n"
     "the lowest delay. All channels are mixed to mono for processing; use separate\n"
     "processors to process channels independently.\n\n"
     "Allocates memory: do not call it from audio processing threads.\n\n"
     "Args:\n"
     "    config: A ProcessorConfig.\n\n"
     "Raises:\n"
     "    AudioConfigUnsupportedError: The configuration is not supported."},
    {"process", as_method(process), METH_FASTCALL | METH_KEYWORDS,
     "process($self, buffer)\n--\n\n"
     "Enhances one buffer of audio.\n\n"
     "Args:\n"
     "    buffer: A float32 NumPy array shaped (channels, frames); any memory order.\n"
     "        It is not modified.\n\n"
     "Returns:\n"
     "    A new C-contiguous float32 array of the same shape holding the enhanced\n"
     "    audio.\n\n"
     "Raises:\n"
     "    ModelNotInitializedError: initialize has not succeeded.\n"
     "    AudioConfigMismatchError: The buffer does not fit the configuration."},
    {"get_processor_context", get_processor_context, METH_NOARGS,
     "get_processor_context($self)\n--\n\n"
     "Returns a new ProcessorContext for real-time parameter control. All contexts\n"
     "of a processor share its state."},
    {"get_vad_context", get_vad_context, METH_NOARGS,
     "get_vad_context($self)\n--\n\n"
     "Returns a new VadContext. All VAD contexts of a processor reference the same\n"
     "voice activity detector."},
    {nullptr, nullptr, 0, nullptr},
};

// Its first line becomes __text_signature__, because the type is static.
constexpr const char* kDoc =
    "Processor(model, config=None, otel_config=None)\n--\n\n"
    "High-level wrapper for the audio enhancement processor.\n\n"
    "Gives a safe, Python-friendly interface to the C library with automatic\n"
    "memory management. One processor serves one audio stream; use it from one\n"
    "thread at a time.\n\n"
    "Args:\n"
    "    model: The Model to process with.\n"
    "    config: Optional ProcessorConfig; when given the processor is initialized.\n"
    "    otel_config: Optional OtelConfig controlling telemetry for this processor.\n\n"
    "Example:\n"
    "    >>> processor = Processor(model)\n"
    "    >>> config = ProcessorConfig.optimal(model, num_channels=2)\n"
    "    >>> processor.initialize(config)\n"
    "    >>> audio = numpy.zeros((2, config.num_frames), dtype=numpy.float32)\n"
    "    >>> enhanced = processor.process(audio)\n";

}  // namespace

// Must succeed before the type is used; it returns PyType_Ready's result as a bool.
bool ready_processor_type() {
  return ready_static_type(processor_type, {.name = "oxa_sdk.Processor",
                                            .basicsize = sizeof(ProcessorObject),
                                            .doc = kDoc,
                                            .new_object = new_processor,
                                            .dealloc = dealloc,
                                            .methods = kMethods});
}

}  // namespace oxa::py
