#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace oxa::py {

// One parameter of a Python-visible function, or an attribute, for error
// messages.
struct Param {
  const char* function;  // as shown to the caller, e.g. "Model.get_optimal_num_frames"
  const char* name;
  bool attribute = false;  // then `function` is the class name
};

// A function's parameter names; the first `num_required` must be given.
template <std::size_t N>
struct Signature {
  const char* function;
  std::array<const char*, N> names;
  std::size_t num_required = N;

  Param param(std::size_t index) const { return {function, names[index]}; }
};

namespace detail {
bool bind_vectorcall(const char* function, std::span<const char* const> names,
                     std::size_t num_required, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, PyObject** out);
bool bind_tuple(const char* function, std::span<const char* const> names, std::size_t num_required,
                PyObject* args, PyObject* kwargs, PyObject** out);
}  // namespace detail

// Binds positional and keyword arguments to the signature's names, raising
// TypeError as Python functions do. `out` receives borrowed references; an
// omitted optional argument is left null.
template <std::size_t N>
bool bind(const Signature<N>& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::array<PyObject*, N>& out) {
  return detail::bind_vectorcall(sig.function, sig.names, sig.num_required, args, nargs, kwnames,
                                 out.data());
}
template <std::size_t N>
bool bind(const Signature<N>& sig, PyObject* args, PyObject* kwargs,
          std::array<PyObject*, N>& out) {
  return detail::bind_tuple(sig.function, sig.names, sig.num_required, args, kwargs, out.data());
}

// Strict argument conversions. On failure they raise TypeError (wrong type)
// or OverflowError (integer out of range) naming the parameter.
std::optional<uint32_t> to_u32(PyObject* value, Param param);
std::optional<uint16_t> to_u16(PyObject* value, Param param);
std::optional<std::size_t> to_usize(PyObject* value, Param param);
std::optional<int32_t> to_i32(PyObject* value, Param param);
// Only True and False.
std::optional<bool> to_bool(PyObject* value, Param param);
// Anything with the float protocol, narrowed to the nearest f32.
std::optional<float> to_f32(PyObject* value, Param param);
// The object itself when it is a str (new reference), else null.
PyObject* to_str(PyObject* value, Param param);
// Whether `value` is an instance of `type`; raises TypeError if not.
bool check_instance(PyObject* value, PyTypeObject* type, Param param);

// Raises `type` with "Class.attribute" or "function() argument 'name'", a
// space and `problem` (a new reference, consumed; null leaves its error set).
void raise_about(PyObject* type, Param param, PyObject* problem);

// Raises TypeError naming the parameter: "... must be {expected}, not {type}".
void raise_wrong_type(PyObject* value, Param param, const char* expected);

// Text from the C library as str, or "unknown" when null or not UTF-8.
PyObject* str_or_unknown(const char* text);

}  // namespace oxa::py
