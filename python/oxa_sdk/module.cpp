/*
 * Builds the oxa_sdk extension module. PyInit_oxa_sdk reads the runtime thread count from the
 * environment and creates the module with its plain functions. populate then readies every class
 * and exception type and adds each of them, along with the functions, under its name and in
 * __all__. Any failure clears the module, so the import raises the pending exception.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdlib>

#include "oxa/oxa.h"
#include "oxa_sdk/audio_buffer.h"
#include "oxa_sdk/contexts.h"
#include "oxa_sdk/conversions.h"
#include "oxa_sdk/errors.h"
#include "oxa_sdk/model.h"
#include "oxa_sdk/otel_config.h"
#include "oxa_sdk/parameters.h"
#include "oxa_sdk/processor.h"
#include "oxa_sdk/processor_config.h"
#include "oxa_sdk/runtime.h"
#include "oxa_sdk/static_type.h"
#include "oxa_sdk/support/thread_count.h"

namespace oxa::py {
namespace {

PyObject* get_sdk_version(PyObject*, PyObject*) { return str_or_unknown(oxa_get_sdk_version()); }

PyObject* get_compatible_model_version(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLong(oxa_get_compatible_model_version());
}

// Converts id to an unsigned 32-bit value, hands it to the core and returns None.
PyObject* set_sdk_id(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> sig{"set_sdk_id", {"id"}};
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  const auto id = to_u32(bound[0], sig.param(0));
  if (!id) return nullptr;
  oxa_set_sdk_id(*id);
  Py_RETURN_NONE;
}

PyMethodDef kFunctions[] = {
    {"get_sdk_version", get_sdk_version, METH_NOARGS,
     "get_sdk_version()\n--\n\nReturns the version of the SDK."},
    {"get_compatible_model_version", get_compatible_model_version, METH_NOARGS,
     "get_compatible_model_version()\n--\n\n"
     "Returns the model-file format version this SDK loads."},
    {"set_sdk_id", as_method(set_sdk_id), METH_FASTCALL | METH_KEYWORDS, "set_sdk_id(id)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "oxa_sdk",
    "Real-time speech enhancement for NumPy float32 audio shaped (channels, frames).",
    -1,  // one instance per process; sub-interpreters are not supported
    kFunctions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Adds `object` under its own name and lists it in __all__.
bool add(PyObject* module, PyObject* all, const char* name, PyObject* object) {
  // PyModule_AddObjectRef takes its own reference, so the caller keeps the one it passed and must
  // release it. The name is appended to __all__ only if the attribute was set.
  PyObject* key = PyUnicode_FromString(name);
  if (key == nullptr) return false;
  const bool added =
      PyModule_AddObjectRef(module, name, object) == 0 && PyList_Append(all, key) == 0;
  Py_DECREF(key);
  return added;
}

bool populate(PyObject* module) {
  PyObject* all = PyList_New(0);
  if (all == nullptr) return false;
  bool ok = true;
  // The functions already exist as module attributes from kFunctions. Each is fetched back by name
  // only so it can be listed in __all__, and the new reference from the lookup is dropped
  // afterwards.
  for (const PyMethodDef* function = kFunctions; ok && function->ml_name != nullptr; ++function) {
    PyObject* object = PyObject_GetAttrString(module, function->ml_name);
    ok = object != nullptr && add(module, all, function->ml_name, object);
    Py_XDECREF(object);
  }
  // NumPy's C API is imported and every type is readied before any type is added. The && chain
  // stops at the first failure, and that failure's exception stays set.
  ok = ok && import_numpy() && ready_model_type() && ready_otel_config_type() &&
       ready_context_types() && ready_processor_config_type() && ready_parameter_types() &&
       ready_processor_type() && ready_exceptions();
  // Registration order.
  std::array classes = {&model_type,
                        &otel_config_type,
                        &processor_context_type,
                        &processor_config_type,
                        &processor_parameter_type,
                        &processor_type,
                        &vad_parameter_type,
                        &vad_context_type};
  // Static types are added with a borrowed pointer, and add takes its own reference, so nothing is
  // released here. __all__ lists the functions first, then these classes in this order, then the
  // exceptions.
  for (PyTypeObject* type : classes) {
    ok = ok && add(module, all, short_type_name(type), reinterpret_cast<PyObject*>(type));
  }
  // ExceptionClass values run from 0 to kNumExceptionClasses minus 1. The loop condition already
  // tests ok, so the assignment needs no && guard.
  for (std::size_t i = 0; ok && i < kNumExceptionClasses; ++i) {
    PyTypeObject* type = exception_type(static_cast<ExceptionClass>(i));
    ok = add(module, all, short_type_name(type), reinterpret_cast<PyObject*>(type));
  }
  // The module takes its own reference to __all__; the local list reference is dropped on success
  // and on failure alike.
  ok = ok && PyModule_AddObjectRef(module, "__all__", all) == 0;
  Py_DECREF(all);
  return ok;
}

}  // namespace
}  // namespace oxa::py

PyMODINIT_FUNC PyInit_oxa_sdk() {
  // Read before the module is created; if the variable is unset, getenv passes a null pointer to
  // runtime_thread_count.
  oxa::py::num_runtime_threads =
      oxa::py::runtime_thread_count(std::getenv("OXA_NUM_RUNTIME_THREADS"));
  PyObject* module = PyModule_Create(&oxa::py::kModule);
  // Py_CLEAR drops the partly filled module, so import gets null with populate's exception set.
  if (module != nullptr && !oxa::py::populate(module)) Py_CLEAR(module);
  return module;
}
