#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "oxa/oxa.h"

namespace oxa::py {

// Context objects own one context handle each; the handle keeps the shared
// state alive, so they outlive their processor.
extern PyTypeObject processor_context_type;
extern PyTypeObject vad_context_type;
bool ready_context_types();

// Take ownership of `handle` (destroying it if the object cannot be made).
PyObject* wrap_context(OxaProcessorContext* handle);
PyObject* wrap_context(OxaVadContext* handle);

}  // namespace oxa::py
