/*
 * Defines the Python classes ProcessorContext and VadContext as static types that wrap C context
 * handles. ContextKind gathers what differs per class: the handle type, the get, set and destroy
 * functions, the Python type, the parameter enum, and whether VoiceGain is known. The shared
 * method templates read and write parameters through it. Each object owns one handle from wrap
 * until dealloc destroys it. ready_context_types must run before wrap_context, because wrap
 * allocates instances of those readied types. Every method binds its arguments and converts them
 * first, then calls the C function and turns any failure status into a Python exception.
 */
#include "oxa_sdk/contexts.h"

#include <array>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/errors.h"
#include "oxa_sdk/parameters.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

// Filled in by ready_context_types; the kinds below take their addresses as template arguments, so
// these objects must exist before they are readied.
PyTypeObject processor_context_type;
PyTypeObject vad_context_type;

namespace {

// Used by both read_parameter and set_parameter, so getting and setting VoiceGain give the same
// warning.
constexpr const char* kVoiceGainDeprecated =
    "ProcessorParameter.VoiceGain is deprecated and has no effect";
constexpr const char* kAccessorDeprecated =
    "parameter() is deprecated, use get_parameter() instead";

// What differs between the two context classes. Only ProcessorContext knows
// the deprecated VoiceGain.
template <class HandleType, OxaErrorCode (*set_function)(const HandleType*, uint32_t, float),
          OxaErrorCode (*get_function)(const HandleType*, uint32_t, float*),
          void (*destroy_function)(HandleType*), PyTypeObject* context_type,
          PyTypeObject* parameter_enum, bool knows_voice_gain>
struct ContextKind {
  using Handle = HandleType;
  static constexpr auto set = set_function;
  static constexpr auto get = get_function;
  static constexpr auto destroy = destroy_function;
  static PyTypeObject* type() { return context_type; }
  static PyTypeObject* parameter_type() { return parameter_enum; }
  // VoiceGain is answered here and never reaches the C library; for VadKind knows_voice_gain is
  // false, so every id goes to the core.
  static bool is_voice_gain(uint32_t id) { return knows_voice_gain && id == kVoiceGain; }
};

using ProcessorKind =
    ContextKind<OxaProcessorContext, oxa_processor_context_set_parameter,
                oxa_processor_context_get_parameter, oxa_processor_context_destroy,
                &processor_context_type, &processor_parameter_type, true>;
using VadKind =
    ContextKind<OxaVadContext, oxa_vad_context_set_parameter, oxa_vad_context_get_parameter,
                oxa_vad_context_destroy, &vad_context_type, &vad_parameter_type, false>;

// The Python object header comes first, so a PyObject* from Python can be reinterpreted as this
// struct; the handle is owned by the object.
template <class Kind>
struct ContextObject {
  PyObject ob_base;
  typename Kind::Handle* handle;
};

template <class Kind>
typename Kind::Handle* handle_of(PyObject* self) {
  // No type check: it is called only from methods and a dealloc registered on the matching type,
  // so self always has this layout.
  return reinterpret_cast<ContextObject<Kind>*>(self)->handle;
}

template <class Kind>
PyObject* wrap(typename Kind::Handle* handle) {
  auto* object = PyObject_New(ContextObject<Kind>, Kind::type());
  // On allocation failure the handle is destroyed here, so ownership passes to wrap in every case
  // and the caller never frees it afterwards.
  if (object == nullptr) {
    Kind::destroy(handle);
    return nullptr;
  }
  object->handle = handle;
  return &object->ob_base;
}

template <class Kind>
void dealloc(PyObject* self) {
  // Instances are made only through wrap (instantiation from Python is disallowed), so the handle
  // was set before this runs.
  Kind::destroy(handle_of<Kind>(self));
  Py_TYPE(self)->tp_free(self);
}

// A new reference to `module`.`name`, looked up anew on every call.
PyObject* import_attribute(const char* module, const char* name) {
  // Imported on every call rather than cached, so a warnings.warn replaced at runtime is the one
  // that gets called.
  PyObject* imported = PyImport_ImportModule(module);
  if (imported == nullptr) return nullptr;
  PyObject* attribute = PyObject_GetAttrString(imported, name);
  Py_DECREF(imported);
  return attribute;
}

// warnings.warn(message, DeprecationWarning) from Python's own modules, so
// that the filters and anyone who replaced warnings.warn see the call.
bool warn_deprecated(const char* message) {
  PyObject* warn = import_attribute("warnings", "warn");
  if (warn == nullptr) return false;
  PyObject* category = import_attribute("builtins", "DeprecationWarning");
  // If the DeprecationWarning lookup fails, warn is not called and the lookup error stays set.
  PyObject* result =
      category == nullptr ? nullptr : PyObject_CallFunction(warn, "sO", message, category);
  Py_DECREF(warn);
  Py_XDECREF(category);
  Py_XDECREF(result);
  // False also when a warnings filter turns the warning into an error; callers then return null so
  // that error propagates.
  return result != nullptr;
}

// Reads one parameter once the argument has been converted; VoiceGain reads
// as 1.0 after its warning.
template <class Kind>
PyObject* read_parameter(PyObject* self, uint32_t id) {
  if (Kind::is_voice_gain(id)) {
    // A VoiceGain read returns 1.0 only if the warning did not raise.
    return warn_deprecated(kVoiceGainDeprecated) ? PyFloat_FromDouble(1.0) : nullptr;
  }
  float value = 0.0f;
  // check_status sets the Python exception for any failure status, so only the null return is
  // needed here.
  if (!check_status(Kind::get(handle_of<Kind>(self), id, &value))) return nullptr;
  return PyFloat_FromDouble(value);
}

template <class Kind, bool deprecated_accessor>
PyObject* get_parameter(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // One template serves get_parameter and the deprecated parameter(); error messages name the
  // function that was called, e.g. "parameter() argument 'parameter' ...".
  static constexpr Signature<1> sig{deprecated_accessor ? "parameter" : "get_parameter",
                                    {"parameter"}};
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  // Converted against this kind's own enum type, Kind::parameter_type, rather than a shared one.
  const auto id = to_parameter(bound[0], Kind::parameter_type(), sig.param(0));
  if (!id) return nullptr;
  // The warning comes after conversion, so bad arguments raise TypeError before any deprecation
  // warning is issued.
  if (deprecated_accessor && !warn_deprecated(kAccessorDeprecated)) return nullptr;
  return read_parameter<Kind>(self, *id);
}

template <class Kind>
PyObject* set_parameter(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  static constexpr Signature<2> sig{"set_parameter", {"parameter", "value"}};
  std::array<PyObject*, 2> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  const auto id = to_parameter(bound[0], Kind::parameter_type(), sig.param(0));
  if (!id) return nullptr;
  // The value is converted before the VoiceGain check, so even VoiceGain with a non-number raises
  // TypeError.
  const auto value = to_f32(bound[1], sig.param(1));
  if (!value) return nullptr;
  // A VoiceGain value is accepted and thrown away once the warning succeeds.
  if (Kind::is_voice_gain(*id)) {
    if (!warn_deprecated(kVoiceGainDeprecated)) return nullptr;
    Py_RETURN_NONE;
  }
  if (!check_status(Kind::set(handle_of<Kind>(self), *id, *value))) return nullptr;
  Py_RETURN_NONE;
}

PyObject* reset(PyObject* self, PyObject*) {
  // Registered only on ProcessorContext, so self always holds a processor context handle.
  if (!check_status(oxa_processor_context_reset(handle_of<ProcessorKind>(self)))) return nullptr;
  Py_RETURN_NONE;
}

PyObject* get_output_delay(PyObject* self, PyObject*) {
  std::size_t delay = 0;
  // A failing status here is raised as BindingDefect with the status code, not as one of the SDK's
  // error classes.
  if (!expect_success(oxa_get_output_delay(handle_of<ProcessorKind>(self), &delay),
                      "`oxa_get_output_delay` failed. This is a bug, please open an issue on "
                      "GitHub for further investigation.")) {
    return nullptr;
  }
  return PyLong_FromSize_t(delay);
}

PyObject* is_speech_detected(PyObject* self, PyObject*) {
  bool detected = false;
  if (!expect_success(oxa_vad_context_is_speech_detected(handle_of<VadKind>(self), &detected),
                      "`oxa_vad_context_is_speech_detected` failed. This is a bug, please open an "
                      "issue on GitHub for further investigation.")) {
    return nullptr;
  }
  return PyBool_FromLong(detected);
}

// Each docstring starts with "name($self, ...)\n--\n\n", which Python reads as the text signature;
// the null entry ends the table.
PyMethodDef kProcessorContextMethods[] = {
    {"reset", reset, METH_NOARGS,
     "reset($self)\n--\n\n"
     "Clears all internal state and buffers, including the voice activity state.\n\n"
     "Use it when the stream is interrupted or on seeking. The processor stays\n"
     "initialized; the reset happens at the start of the next process call.\n"
     "Real-time safe: may be called from audio threads."},
    {"set_parameter", as_method(set_parameter<ProcessorKind>), METH_FASTCALL | METH_KEYWORDS,
     "set_parameter($self, parameter, value)\n--\n\n"
     "Sets an enhancement parameter; it takes effect from the next process call.\n\n"
     "Args:\n"
     "    parameter: A ProcessorParameter.\n"
     "    value: The new value (0.0 to 1.0).\n\n"
     "May be called from any thread, also while another thread processes.\n\n"
     "Raises:\n"
     "    ParameterOutOfRangeError: The value is outside the parameter's range; the\n"
     "        previous value stays."},
    {"get_parameter", as_method(get_parameter<ProcessorKind, false>), METH_FASTCALL | METH_KEYWORDS,
     "get_parameter($self, parameter)\n--\n\n"
     "Returns the current value of an enhancement parameter (Bypass reads 1.0 or 0.0)."},
    {"parameter", as_method(get_parameter<ProcessorKind, true>), METH_FASTCALL | METH_KEYWORDS,
     "parameter($self, parameter)\n--\n\nDeprecated: Use get_parameter instead"},
    {"get_output_delay", get_output_delay, METH_NOARGS,
     "get_output_delay($self)\n--\n\n"
     "Returns the total output delay in samples at the configured sample rate.\n\n"
     "Before initialization this is the base delay at the model's native rate and\n"
     "optimal frame count; afterwards the delay of the actual configuration,\n"
     "including any buffering from a non-optimal frame count.\n"
     "Milliseconds = samples * 1000 / sample_rate."},
    {nullptr, nullptr, 0, nullptr},
};

// VadContext has no reset or get_output_delay.
PyMethodDef kVadContextMethods[] = {
    {"is_speech_detected", is_speech_detected, METH_NOARGS,
     "is_speech_detected($self)\n--\n\nReturns whether speech was detected in the latest audio."},
    {"set_parameter", as_method(set_parameter<VadKind>), METH_FASTCALL | METH_KEYWORDS,
     "set_parameter($self, parameter, value)\n--\n\n"
     "Sets a voice activity detection parameter (durations in seconds).\n\n"
     "Example:\n"
     "    >>> vad.set_parameter(VadParameter.SpeechHoldDuration, 0.08)\n"
     "    >>> vad.set_parameter(VadParameter.Sensitivity, 5.0)\n\n"
     "Raises:\n"
     "    ParameterOutOfRangeError: The value is outside the parameter's range; the\n"
     "        previous value stays."},
    {"get_parameter", as_method(get_parameter<VadKind, false>), METH_FASTCALL | METH_KEYWORDS,
     "get_parameter($self, parameter)\n--\n\n"
     "Returns the current value of a voice activity detection parameter (durations\n"
     "in seconds)."},
    {"parameter", as_method(get_parameter<VadKind, true>), METH_FASTCALL | METH_KEYWORDS,
     "parameter($self, parameter)\n--\n\nDeprecated: Use get_parameter instead"},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kProcessorContextDoc =
    "Context for managing processor state and parameters.\n\n"
    "Created via Processor.get_processor_context().";

constexpr const char* kVadContextDoc =
    "Voice activity detector backed by the speech enhancement model.\n\n"
    "It works automatically on the enhanced output of the model of the processor\n"
    "that created it. Its prediction has the same latency as the model's processing\n"
    "and stops updating when the processor stops processing.\n\n"
    "Created via Processor.get_vad_context().\n\n"
    "Example:\n"
    "    >>> vad = processor.get_vad_context()\n"
    "    >>> vad.set_parameter(VadParameter.Sensitivity, 5.0)\n"
    "    >>> if vad.is_speech_detected():\n"
    "    ...     print(\"speech\")\n";

template <class Kind>
bool ready(const char* name, const char* doc, PyMethodDef* methods) {
  // Both types disallow instantiation from Python, so wrap is the only way to create these
  // objects.
  return ready_static_type(*Kind::type(), {.name = name,
                                           .basicsize = sizeof(ContextObject<Kind>),
                                           .doc = doc,
                                           .flags = Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                           .dealloc = dealloc<Kind>,
                                           .methods = methods});
}

}  // namespace

bool ready_context_types() {
  // Short-circuits: VadContext is not readied if ProcessorContext fails, and the error from the
  // first failure stays set.
  return ready<ProcessorKind>("oxa_sdk.ProcessorContext", kProcessorContextDoc,
                              kProcessorContextMethods) &&
         ready<VadKind>("oxa_sdk.VadContext", kVadContextDoc, kVadContextMethods);
}

// The overload is chosen by handle type, so each handle goes into the class that matches it.
PyObject* wrap_context(OxaProcessorContext* handle) { return wrap<ProcessorKind>(handle); }
PyObject* wrap_context(OxaVadContext* handle) { return wrap<VadKind>(handle); }

}  // namespace oxa::py
