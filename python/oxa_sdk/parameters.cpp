/*
 * Defines two enumeration-like classes, ProcessorParameter and VadParameter, whose members are
 * fixed instances stored as class attributes. Each member carries a name and the core's numeric
 * parameter value. Python code cannot instantiate the types; ready creates every member once and
 * places it in the type's dictionary. Members compare equal to their value, convert with int() and
 * cannot be hashed. to_parameter accepts only a member of the exact expected class and returns its
 * value for a core call.
 */
#include "oxa_sdk/parameters.h"

#include <span>

#include "oxa/oxa.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

PyTypeObject processor_parameter_type;
PyTypeObject vad_parameter_type;

namespace {

// Layout of each member instance: value is what the core receives, and name points into the static
// tables below for repr.
struct MemberObject {
  PyObject ob_base;
  uint32_t value;
  const char* name;
};

// One row per class attribute: the attribute name and the value the member carries.
struct Member {
  const char* name;
  uint32_t value;
};

constexpr Member kProcessorParameters[] = {
    {"Bypass", OXA_PROCESSOR_PARAMETER_BYPASS},
    {"EnhancementLevel", OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL},
    {"VoiceGain", kVoiceGain},
};

constexpr Member kVadParameters[] = {
    {"SpeechHoldDuration", OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION},
    {"Sensitivity", OXA_VAD_PARAMETER_SENSITIVITY},
    {"MinimumSpeechDuration", OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION},
};

// Casts without checking; compare calls it on other only after matching the type.
const MemberObject* member(PyObject* self) { return reinterpret_cast<MemberObject*>(self); }

PyObject* repr(PyObject* self) {
  return PyUnicode_FromFormat("%s.%s", short_type_name(Py_TYPE(self)), member(self)->name);
}

PyObject* to_int(PyObject* self) { return PyLong_FromUnsignedLong(member(self)->value); }

// == and != by value against same-class members and anything that converts to
// a C long (ints and objects with __index__); everything else, and ordering,
// is not implemented.
PyObject* compare(PyObject* self, PyObject* other, int op) {
  // Ordering comparisons return NotImplemented, so Python raises TypeError for < and the other
  // orderings on members.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  long other_value = 0;
  if (Py_TYPE(other) == Py_TYPE(self)) {
    other_value = member(other)->value;
  } else {
    // Failures are cleared and answered with NotImplemented, so == against a str falls back to
    // identity and gives False. This includes an int too large for a C long, which raises
    // OverflowError.
    other_value = PyLong_AsLong(other);
    if (other_value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      Py_RETURN_NOTIMPLEMENTED;
    }
  }
  // For example, a member with value 1 equals 1 and any member of its class with value 1, but not
  // 2.
  const bool equal = other_value == static_cast<long>(member(self)->value);
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Only nb_int is set, so int(member) works but arithmetic on members is unsupported.
PyNumberMethods kNumberMethods = [] {
  PyNumberMethods methods{};
  methods.nb_int = to_int;
  return methods;
}();

bool ready(PyTypeObject& type, const char* name, const char* doc, std::span<const Member> members) {
  // Hashing is disabled, so members cannot be dict keys or set elements, although they compare
  // equal to ints.
  if (!ready_static_type(type, {.name = name,
                                .basicsize = sizeof(MemberObject),
                                .doc = doc,
                                .flags = Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                .repr = repr,
                                .str = repr,
                                .richcompare = compare,
                                .hash = PyObject_HashNotImplemented,
                                .as_number = &kNumberMethods})) {
    return false;
  }
  for (const Member& entry : members) {
    // PyObject_New works from C even though the type disallows instantiation from Python.
    auto* object = PyObject_New(MemberObject, &type);
    if (object == nullptr) return false;
    object->value = entry.value;
    object->name = entry.name;
    // The dictionary takes its own reference, so the local one is dropped and the dictionary
    // becomes the member's owner. On an early return, the members added so far stay in the
    // dictionary.
    const int added = PyDict_SetItemString(type.tp_dict, entry.name, &object->ob_base);
    Py_DECREF(object);
    if (added < 0) return false;
  }
  // Tells the type's attribute cache that tp_dict changed after the type was readied.
  PyType_Modified(&type);
  return true;
}

constexpr const char* kProcessorParameterDoc =
    "Configurable parameters for audio enhancement.\n\n"
    "Members:\n"
    "    Bypass: Bypasses processing while keeping the algorithmic delay: the input\n"
    "        passes unchanged but delayed by the same amount as during processing,\n"
    "        so toggling causes no clicks or timing shifts. Range 0.0 to 1.0\n"
    "        (0.0 enhancement active, 1.0 latency-compensated pass-through);\n"
    "        default 0.0.\n"
    "    EnhancementLevel: Strength of the enhancement; its exact effect depends on\n"
    "        the model family: for Tavik models how aggressively noise (and, in the\n"
    "        voice-isolating variant, background and competing speech) is\n"
    "        suppressed; for Lomar models the mix-back and therefore the intensity\n"
    "        of the enhancement. Range 0.0 to 1.0.\n"
    "    VoiceGain: Deprecated: has no effect and will be removed in a future\n"
    "        version. Linear amplitude multiplier (gain in dB = 20 * log10(value)),\n"
    "        range 0.1 to 4.0, default 1.0.\n";

constexpr const char* kVadParameterDoc =
    "Configurable parameters for Voice Activity Detection.\n\n"
    "Members:\n"
    "    SpeechHoldDuration: How long speech keeps being reported after the signal\n"
    "        stops containing speech: speech is reported while at least 50 % of the\n"
    "        buffers of the last 2 * speech_hold_duration seconds contained speech.\n"
    "        Rounded to whole model windows, so the value read back may differ.\n"
    "        Range 0.0 to 300 model windows, in seconds; default 0.03 (30 ms).\n"
    "    Sensitivity: Energy threshold that speech must exceed:\n"
    "        threshold = 10 ** (-sensitivity). Range 1.0 to 15.0; default 6.0.\n"
    "    MinimumSpeechDuration: How long speech must be present before it is\n"
    "        reported. Rounded to whole model windows. Range 0.0 to 1.0 seconds;\n"
    "        default 0.0.\n";

}  // namespace

bool ready_parameter_types() {
  return ready(processor_parameter_type, "oxa_sdk.ProcessorParameter", kProcessorParameterDoc,
               kProcessorParameters) &&
         ready(vad_parameter_type, "oxa_sdk.VadParameter", kVadParameterDoc, kVadParameters);
}

// Only an object whose type is exactly `type` passes. A plain int is refused with a wrong-type
// error naming the class, even if it equals a member's value.
std::optional<uint32_t> to_parameter(PyObject* value, PyTypeObject* type, Param param) {
  if (Py_TYPE(value) != type) {
    raise_wrong_type(value, param, short_type_name(type));
    return std::nullopt;
  }
  return member(value)->value;
}

}  // namespace oxa::py
