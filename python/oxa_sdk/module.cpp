#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "oxa/oxa.h"

namespace {

PyObject* get_sdk_version(PyObject*, PyObject*) {
  PyObject* text = PyUnicode_DecodeUTF8(
      oxa_get_sdk_version(), static_cast<Py_ssize_t>(strlen(oxa_get_sdk_version())), "strict");
  if (text == nullptr) {
    PyErr_Clear();
    return PyUnicode_FromString("unknown");
  }
  return text;
}

PyObject* get_compatible_model_version(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLong(oxa_get_compatible_model_version());
}

PyMethodDef kFunctions[] = {
    {"get_sdk_version", get_sdk_version, METH_NOARGS, "get_sdk_version()\n--\n\n"},
    {"get_compatible_model_version", get_compatible_model_version, METH_NOARGS,
     "get_compatible_model_version()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "oxa_sdk", nullptr, -1, kFunctions};

}  // namespace

PyMODINIT_FUNC PyInit_oxa_sdk() { return PyModule_Create(&kModule); }
