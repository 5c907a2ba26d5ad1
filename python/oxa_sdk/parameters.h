#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>

#include "oxa_sdk/conversions.h"

namespace oxa::py {

// The two parameter enumerations: fixed members created with the class,
// comparable with ints and same-class members, not orderable, not hashable.
extern PyTypeObject processor_parameter_type;
extern PyTypeObject vad_parameter_type;
bool ready_parameter_types();

// ProcessorParameter.VoiceGain: deprecated, handled here and never passed to the core.
inline constexpr uint32_t kVoiceGain = 2;

// The member's value when `value` is a member of `type`; otherwise TypeError
// naming the parameter.
std::optional<uint32_t> to_parameter(PyObject* value, PyTypeObject* type, Param param);

}  // namespace oxa::py
