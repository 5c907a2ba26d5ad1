/*
 * Declares the Python Processor type and the call that readies it.
 */
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace oxa::py {

extern PyTypeObject processor_type;
bool ready_processor_type();

}  // namespace oxa::py
