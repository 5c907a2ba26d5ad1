#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <structmember.h>

#include <cstring>

namespace oxa::py {

// The slots a static type sets; list them with designated initializers.
struct TypeSpec {
  const char* name;  // "oxa_sdk.Name"
  Py_ssize_t basicsize;
  const char* doc;
  unsigned long flags = 0;  // added to Py_TPFLAGS_DEFAULT
  PyTypeObject* base = nullptr;
  newfunc new_object = nullptr;
  initproc init = nullptr;
  destructor dealloc = nullptr;
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
  reprfunc repr = nullptr;
  reprfunc str = nullptr;
  richcmpfunc richcompare = nullptr;
  hashfunc hash = nullptr;
  PyNumberMethods* as_number = nullptr;
  PyMethodDef* methods = nullptr;
  PyMemberDef* members = nullptr;
  PyGetSetDef* getset = nullptr;
};

// Fills a zero-initialised static type object from `spec` and readies it.
// Static (unlike PyType_FromSpec) types keep the "Name(args)\n--\n\n" line of
// their docstring as __text_signature__.
inline bool ready_static_type(PyTypeObject& type, const TypeSpec& spec) {
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = spec.name;
  type.tp_basicsize = spec.basicsize;
  type.tp_doc = spec.doc;
  type.tp_flags = Py_TPFLAGS_DEFAULT | spec.flags;
  type.tp_base = spec.base;
  type.tp_new = spec.new_object;
  type.tp_init = spec.init;
  type.tp_dealloc = spec.dealloc;
  type.tp_traverse = spec.traverse;
  type.tp_clear = spec.clear;
  type.tp_repr = spec.repr;
  type.tp_str = spec.str;
  type.tp_richcompare = spec.richcompare;
  type.tp_hash = spec.hash;
  type.tp_as_number = spec.as_number;
  type.tp_methods = spec.methods;
  type.tp_members = spec.members;
  type.tp_getset = spec.getset;
  return PyType_Ready(&type) == 0;
}

// Method-table entry for a METH_FASTCALL or METH_KEYWORDS function, whose
// real signature differs from PyCFunction's.
template <class Function>
PyCFunction as_method(Function function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The name after "oxa_sdk.", as callers see the class.
inline const char* short_type_name(const PyTypeObject* type) {
  const char* dot = std::strrchr(type->tp_name, '.');
  return dot == nullptr ? type->tp_name : dot + 1;
}

}  // namespace oxa::py
