/*
 * Builds the SDK's exception classes from exceptions.def as static subclasses of Exception, plus
 * BindingDefect as a subclass of BaseException, and turns C status codes into them. Each instance
 * keeps its message, and in some classes a second value, as read-only attributes set by one of
 * three init shapes. check_status classifies a failing code and raises the matching class lazily.
 * check_handle and expect_success raise BindingDefect instead. ready_exceptions must run before
 * anything is raised, because exception_types and defect_type are filled there.
 */
#include "oxa_sdk/errors.h"

#include <structmember.h>

#include <array>
#include <cstddef>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/static_type.h"
#include "oxa_sdk/support/status_outcome.h"

namespace oxa::py {
namespace {

// Instances keep their constructor arguments as read-only attributes.
struct ExceptionObject {
  // The base exception struct comes first, so instances are valid BaseException objects and the
  // base type's slots work on them.
  PyBaseExceptionObject base;
  PyObject* message;
  PyObject* second;  // details or error_code; null for one-argument classes
};

PyTypeObject* base_exception_type() { return reinterpret_cast<PyTypeObject*>(PyExc_Exception); }

// Takes both references; args becomes the converted arguments whether they
// came by position or by keyword.
int store_arguments(PyObject* self, PyObject* message, PyObject* second) {
  // args is rebuilt from the converted values, so Error(message="x") and Error("x") both end with
  // args ("x",).
  PyObject* args = second == nullptr ? PyTuple_Pack(1, message) : PyTuple_Pack(2, message, second);
  auto* object = reinterpret_cast<ExceptionObject*>(self);
  // Both references are stored before args is checked, so they are owned and later cleared even
  // when packing fails.
  Py_XSETREF(object->message, message);
  Py_XSETREF(object->second, second);
  if (args == nullptr) return -1;
  Py_XSETREF(object->base.args, args);
  return 0;
}

int init_message(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The function name is the instance's own type name, so a subclass shows its own name in binding
  // errors.
  const Signature<1> sig{short_type_name(Py_TYPE(self)), {"message"}};
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, kwargs, bound)) return -1;
  PyObject* message = to_str(bound[0], sig.param(0));
  if (message == nullptr) return -1;
  return store_arguments(self, message, nullptr);
}

PyObject* to_error_code(PyObject* value, Param param) {
  const auto code = to_i32(value, param);
  // error_code becomes an exact int within int32 range; e.g. 2**31 raises OverflowError naming
  // error_code.
  return code ? PyLong_FromLong(*code) : nullptr;
}

// (message, second), the second named as its attribute in `members`;
// `convert` gives its new reference.
template <const PyMemberDef* members, PyObject* (*convert)(PyObject*, Param)>
int init_message_and(PyObject* self, PyObject* args, PyObject* kwargs) {
  // members[1].name is the attribute name, "details" or "error_code", so the keyword accepted
  // matches the attribute.
  const Signature<2> sig{short_type_name(Py_TYPE(self)), {"message", members[1].name}};
  std::array<PyObject*, 2> bound;
  if (!bind(sig, args, kwargs, bound)) return -1;
  PyObject* message = to_str(bound[0], sig.param(0));
  if (message == nullptr) return -1;
  PyObject* second = convert(bound[1], sig.param(1));
  if (second == nullptr) {
    Py_DECREF(message);
    return -1;
  }
  return store_arguments(self, message, second);
}

int traverse_exception(PyObject* self, visitproc visit, void* arg) {
  auto* object = reinterpret_cast<ExceptionObject*>(self);
  Py_VISIT(object->message);
  Py_VISIT(object->second);
  // Passes on to Exception's traverse, so the fields the base type holds, such as args, are
  // visited too.
  return base_exception_type()->tp_traverse(self, visit, arg);
}

int clear_exception(PyObject* self) {
  auto* object = reinterpret_cast<ExceptionObject*>(self);
  Py_CLEAR(object->message);
  Py_CLEAR(object->second);
  return base_exception_type()->tp_clear(self);
}

void dealloc_exception(PyObject* self) {
  // Untracked before clearing, so the collector never visits a half-cleared object.
  PyObject_GC_UnTrack(self);
  clear_exception(self);
  Py_TYPE(self)->tp_free(self);
}

// T_OBJECT_EX raises AttributeError when the field is null instead of returning None.
#define OXA_MEMBER(name, field, doc) \
  { name, T_OBJECT_EX, offsetof(ExceptionObject, field), READONLY, doc }
PyMemberDef kMessageMembers[] = {
    OXA_MEMBER("message", message, "The error message."),
    {nullptr, 0, 0, 0, nullptr},
};
PyMemberDef kMessageDetailsMembers[] = {
    OXA_MEMBER("message", message, "The error message."),
    OXA_MEMBER("details", second, "What went wrong during the download."),
    {nullptr, 0, 0, 0, nullptr},
};
PyMemberDef kMessageErrorCodeMembers[] = {
    OXA_MEMBER("message", message, "The error message."),
    OXA_MEMBER("error_code", second, "The status code the C library returned."),
    {nullptr, 0, 0, 0, nullptr},
};
#undef OXA_MEMBER

// What the three constructor shapes of exceptions.def need.
struct ArgumentsSpec {
  PyMemberDef* members;
  initproc init;
};
// The template arguments fix how the second argument is converted: to_str for details and int32
// for error_code.
constexpr ArgumentsSpec kMessage{kMessageMembers, init_message};
constexpr ArgumentsSpec kMessageDetails{kMessageDetailsMembers,
                                        init_message_and<kMessageDetailsMembers, to_str>};
constexpr ArgumentsSpec kMessageErrorCode{
    kMessageErrorCodeMembers, init_message_and<kMessageErrorCodeMembers, to_error_code>};

struct ExceptionSpec {
  const char* name;
  const char* doc;
  ArgumentsSpec arguments;
};

#define OXA_SIGNATURE_Message "(message)"
#define OXA_SIGNATURE_MessageDetails "(message, details)"
#define OXA_SIGNATURE_MessageErrorCode "(message, error_code)"
// Filled by expanding exceptions.def; exception_type indexes exception_types with the
// ExceptionClass value, so each class gets the spec at that position.
constexpr std::array<ExceptionSpec, kNumExceptionClasses> kSpecs = {{
#define OXA_EXCEPTION(name, arguments, doc) \
  {"oxa_sdk." #name, #name OXA_SIGNATURE_##arguments "\n--\n\n" doc, k##arguments},
#include "oxa_sdk/exceptions.def"
#undef OXA_EXCEPTION
}};
#undef OXA_SIGNATURE_Message
#undef OXA_SIGNATURE_MessageDetails
#undef OXA_SIGNATURE_MessageErrorCode

std::array<PyTypeObject, kNumExceptionClasses> exception_types;
PyObject* defect_type = nullptr;

// Sets (type, args) without creating the instance: Python calls the class
// only when it first needs the exception object.
void set_lazily(PyTypeObject* type, PyObject* args) {
  // A null args means Py_BuildValue failed, and its error stays set.
  if (args == nullptr) return;
  // The tuple is passed as the pending value; Python calls the class with it as constructor
  // arguments only when the exception is normalized.
  PyErr_SetObject(reinterpret_cast<PyObject*>(type), args);
  Py_DECREF(args);
}

}  // namespace

bool ready_exceptions() {
  for (std::size_t i = 0; i < kNumExceptionClasses; ++i) {
    const ExceptionSpec& spec = kSpecs[i];
    if (!ready_static_type(exception_types[i], {.name = spec.name,
                                                .basicsize = sizeof(ExceptionObject),
                                                .doc = spec.doc,
                                                .flags = Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
                                                .base = base_exception_type(),
                                                .init = spec.arguments.init,
                                                .dealloc = dealloc_exception,
                                                .traverse = traverse_exception,
                                                .clear = clear_exception,
                                                .members = spec.arguments.members})) {
      return false;
    }
  }
  // Derived from BaseException, so a plain except Exception does not catch binding defects.
  defect_type = PyErr_NewExceptionWithDoc(
      "oxa_sdk.BindingDefect",
      "A defect of the oxa_sdk binding layer: a condition the C library never produces for "
      "valid handles.",
      PyExc_BaseException, nullptr);
  return defect_type != nullptr;
}

PyTypeObject* exception_type(ExceptionClass exception) {
  return &exception_types[static_cast<std::size_t>(exception)];
}

bool check_status(OxaErrorCode code) {
  if (code == OXA_SUCCESS) return true;
  const StatusOutcome outcome = classify_status(code);
  // Takes the interpreter lock itself, so callers may call it whether or not they hold the lock.
  const PyGILState_STATE gil = PyGILState_Ensure();
  if (outcome.kind == StatusOutcome::Kind::Defect) {
    raise_defect(
        "the C library reported an unexpected null-pointer error; this is a defect in the "
        "oxa_sdk wrapper");
  } else if (outcome.exception == ExceptionClass::UnknownError) {
    set_lazily(exception_type(outcome.exception),
               Py_BuildValue("(s#i)", outcome.message.data(),
                             static_cast<Py_ssize_t>(outcome.message.size()), code));
  } else {
    set_lazily(exception_type(outcome.exception),
               Py_BuildValue("(s#)", outcome.message.data(),
                             static_cast<Py_ssize_t>(outcome.message.size())));
  }
  PyGILState_Release(gil);
  // Returns false for every failing code, with an exception set in each branch.
  return false;
}

bool check_handle(const void* handle) {
  // For calls that reported success but still produced no handle.
  if (handle != nullptr) return true;
  raise_defect(
      "the C library reported success but returned a null handle; this is a defect in the "
      "oxa_sdk wrapper");
  return false;
}

void raise_defect(const char* message) { PyErr_SetString(defect_type, message); }

bool expect_success(OxaErrorCode status, const char* explanation) {
  if (status == OXA_SUCCESS) return true;
  // The message is shaped like an equality assertion failure and shows the status as the left
  // value, e.g. status 3 gives "left: 3".
  PyErr_Format(defect_type, "assertion `left == right` failed: %s\n  left: %d\n right: 0",
               explanation, static_cast<int>(status));
  return false;
}

}  // namespace oxa::py
