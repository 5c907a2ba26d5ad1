#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

// Attribute descriptors for plain value objects: reading converts the C field
// to Python, writing converts strictly, deleting is refused. A PyObject* field
// holds an owned reference; its converter returns a new reference or null.

inline PyObject* to_python(uint32_t value) { return PyLong_FromUnsignedLong(value); }
inline PyObject* to_python(uint16_t value) { return PyLong_FromUnsignedLong(value); }
inline PyObject* to_python(std::size_t value) { return PyLong_FromSize_t(value); }
inline PyObject* to_python(bool value) { return PyBool_FromLong(value); }
inline PyObject* to_python(PyObject* value) { return Py_NewRef(value); }

template <class T>
void store(T& field, const std::optional<T>& converted) {
  field = *converted;
}
inline void store(PyObject*& field, PyObject* converted) { Py_SETREF(field, converted); }

template <class Object, class T, T Object::*field>
PyObject* get_field(PyObject* self, void*) {
  return to_python(reinterpret_cast<Object*>(self)->*field);
}

// The closure is the attribute's name; the class name comes from the type.
template <class Object, class T, T Object::*field, auto convert>
int set_field(PyObject* self, PyObject* value, void* closure) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  auto converted =
      convert(value, {short_type_name(Py_TYPE(self)), static_cast<const char*>(closure), true});
  if (!converted) return -1;
  store(reinterpret_cast<Object*>(self)->*field, converted);
  return 0;
}

#define OXA_FIELD(Object, name, T, convert, doc)                                                  \
  {                                                                                               \
#name, get_field < Object, T, &Object::name>, set_field < Object, T, &Object::name, convert>, \
        doc, const_cast < char*>(#name)                                                           \
  }

}  // namespace oxa::py
