/*
 * Implements the argument binding and strict conversions that the binding's Python methods use.
 * bind_vectorcall and bind_tuple handle the two calling conventions. Both place positional
 * arguments by index, then each keyword argument by name, then check the required ones, and they
 * raise TypeError with Python's usual wording. The to_* converters turn Python objects into C
 * values. Every failure goes through raise_about, which prefixes the function and parameter name,
 * so all messages share one shape. Bound slots hold borrowed references, while to_str and to_index
 * return new ones.
 */
#include "oxa_sdk/conversions.h"

#include "oxa_sdk/static_type.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace oxa::py {
namespace detail {
namespace {

// Places one keyword argument; false with TypeError set when it does not fit.
bool bind_keyword(const char* function, std::span<const char* const> names, PyObject* key,
                  PyObject* value, PyObject** out) {
  // Keys are compared as UTF-8 text; a key that cannot be encoded leaves the encoding error set.
  const char* key_text = PyUnicode_AsUTF8(key);
  if (key_text == nullptr) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::strcmp(names[i], key_text) != 0) continue;
    // A slot that is already filled, by position or by an earlier keyword, is a duplicate, e.g.
    // set_parameter(p, parameter=p).
    if (out[i] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                   key_text);
      return false;
    }
    out[i] = value;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", function, key_text);
  return false;
}

bool bind_positional(const char* function, std::span<const char* const> names,
                     PyObject* const* args, Py_ssize_t nargs, PyObject** out) {
  // E.g. three positional arguments for a two-name signature give "set_parameter() takes at most 2
  // arguments (3 given)"; with one name, "argument" is singular.
  if (static_cast<std::size_t>(nargs) > names.size()) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zu argument%s (%zd given)", function,
                 names.size(), names.size() == 1 ? "" : "s", nargs);
    return false;
  }
  // Every slot is cleared first, so omitted optional arguments stay null for check_required and
  // the callers.
  std::fill(out, out + names.size(), nullptr);
  std::copy(args, args + nargs, out);
  return true;
}

bool check_required(const char* function, std::span<const char* const> names,
                    std::size_t num_required, PyObject** out) {
  for (std::size_t i = 0; i < num_required; ++i) {
    // Only the first num_required slots must be filled; the optional ones after them may stay
    // null.
    if (out[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", function,
                   names[i], i + 1);
      return false;
    }
  }
  return true;
}

}  // namespace

bool bind_vectorcall(const char* function, std::span<const char* const> names,
                     std::size_t num_required, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out) {
  if (!bind_positional(function, names, args, nargs, out)) return false;
  // In vectorcall the keyword values follow the positional ones in args, so the k-th keyword's
  // value is args[nargs + k].
  const Py_ssize_t num_keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < num_keywords; ++k) {
    if (!bind_keyword(function, names, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) {
      return false;
    }
  }
  return check_required(function, names, num_required, out);
}

bool bind_tuple(const char* function, std::span<const char* const> names, std::size_t num_required,
                PyObject* args, PyObject* kwargs, PyObject** out) {
  // Tuple items are stored contiguously, so the address of item 0 works as a positional array of
  // PyTuple_GET_SIZE entries.
  if (!bind_positional(function, names, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args), out)) {
    return false;
  }
  PyObject* key;
  PyObject* value;
  Py_ssize_t pos = 0;
  // kwargs is null when the call passed no keywords.
  while (kwargs != nullptr && PyDict_Next(kwargs, &pos, &key, &value)) {
    if (!bind_keyword(function, names, key, value, out)) return false;
  }
  return check_required(function, names, num_required, out);
}

}  // namespace detail

void raise_about(PyObject* type, Param param, PyObject* problem) {
  // A null problem means building the message failed; that error is kept and nothing else is
  // raised.
  if (problem == nullptr) return;
  if (param.attribute) {
    PyErr_Format(type, "%s.%s %U", param.function, param.name, problem);
  } else {
    PyErr_Format(type, "%s() argument '%s' %U", param.function, param.name, problem);
  }
  Py_DECREF(problem);
}

namespace {

void raise_out_of_range(Param param, const char* range) {
  raise_about(PyExc_OverflowError, param, PyUnicode_FromFormat("does not fit %s", range));
}

// Integers and objects with __index__ (not floats).
PyObject* to_index(PyObject* value, Param param) {
  // An int, or an int subclass, is used as it is; the new reference keeps ownership the same as in
  // the PyNumber_Index path.
  if (PyLong_Check(value)) return Py_NewRef(value);
  if (!PyIndex_Check(value)) {
    raise_wrong_type(value, param, "int");
    return nullptr;
  }
  return PyNumber_Index(value);
}

template <class T>
std::optional<T> to_integer(PyObject* value, Param param, const char* range) {
  PyObject* index = to_index(value, param);
  if (index == nullptr) return std::nullopt;
  // Both readers raise OverflowError for values beyond their width (and the
  // unsigned one for negative values); either way the parameter is named.
  bool fits;
  T result{};
  if constexpr (std::is_unsigned_v<T>) {
    const unsigned long long wide = PyLong_AsUnsignedLongLong(index);
    // A second bound check covers narrower types: 70000 converts to unsigned long long but is
    // above uint16_t's maximum of 65535.
    fits = !PyErr_Occurred() && wide <= std::numeric_limits<T>::max();
    result = static_cast<T>(wide);
  } else {
    int overflow = 0;
    // overflow reports values beyond long long without setting an error; the bound check then
    // narrows, e.g. 2147483648 does not fit int32_t.
    const long long wide = PyLong_AsLongLongAndOverflow(index, &overflow);
    fits = overflow == 0 && wide >= std::numeric_limits<T>::min() &&
           wide <= std::numeric_limits<T>::max();
    result = static_cast<T>(wide);
  }
  Py_DECREF(index);
  if (!fits) {
    // Any error from the reader is dropped, so the OverflowError that names the parameter takes
    // its place.
    PyErr_Clear();
    raise_out_of_range(param, range);
    return std::nullopt;
  }
  return result;
}

}  // namespace

void raise_wrong_type(PyObject* value, Param param, const char* expected) {
  raise_about(PyExc_TypeError, param,
              PyUnicode_FromFormat("must be %s, not %.200s", expected, Py_TYPE(value)->tp_name));
}

std::optional<uint32_t> to_u32(PyObject* value, Param param) {
  return to_integer<uint32_t>(value, param, "an unsigned 32-bit integer");
}

std::optional<uint16_t> to_u16(PyObject* value, Param param) {
  return to_integer<uint16_t>(value, param, "an unsigned 16-bit integer");
}

std::optional<std::size_t> to_usize(PyObject* value, Param param) {
  return to_integer<std::size_t>(value, param, "an unsigned machine word");
}

std::optional<int32_t> to_i32(PyObject* value, Param param) {
  return to_integer<int32_t>(value, param, "a signed 32-bit integer");
}

std::optional<bool> to_bool(PyObject* value, Param param) {
  if (!PyBool_Check(value)) {
    raise_wrong_type(value, param, "bool");
    return std::nullopt;
  }
  // Only bool instances are accepted, so the integers 0 and 1 are rejected above.
  return value == Py_True;
}

std::optional<float> to_f32(PyObject* value, Param param) {
  // Fast path for exact floats; narrowing to float may round the value.
  if (PyFloat_CheckExact(value)) return static_cast<float>(PyFloat_AS_DOUBLE(value));
  // Other objects go through PyFloat_AsDouble, which accepts __float__ and __index__.
  const double wide = PyFloat_AsDouble(value);
  // -1.0 is also a valid result, so only a pending error marks failure.
  if (wide == -1.0 && PyErr_Occurred()) {
    // Only TypeError is rewritten to name the parameter; other errors, such as OverflowError for a
    // huge int, pass through unchanged.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_wrong_type(value, param, "a real number");
    }
    return std::nullopt;
  }
  return static_cast<float>(wide);
}

PyObject* to_str(PyObject* value, Param param) {
  if (!PyUnicode_Check(value)) {
    raise_wrong_type(value, param, "str");
    return nullptr;
  }
  return Py_NewRef(value);
}

bool check_instance(PyObject* value, PyTypeObject* type, Param param) {
  if (PyObject_TypeCheck(value, type)) return true;
  // The expected type appears in the message by its short name.
  raise_wrong_type(value, param, short_type_name(type));
  return false;
}

PyObject* str_or_unknown(const char* text) {
  if (text != nullptr) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "strict");
    if (decoded != nullptr) return decoded;
    // Text that is not valid UTF-8 drops the decoding error and falls back to "unknown".
    PyErr_Clear();
  }
  return PyUnicode_FromString("unknown");
}

}  // namespace oxa::py
