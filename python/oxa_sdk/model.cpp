/*
 * Wraps a loaded model handle as the Python class Model. Python code cannot call Model() because
 * instantiation is disallowed, so objects come from the static from_file method. from_file turns
 * the path argument into a UTF-8 str, passes its text to the core loader, and stores the resulting
 * handle in a new object, which dealloc destroys. The query methods read the handle through
 * model_handle, and the two query helpers are also exported for code that holds a bare handle.
 */
#include "oxa_sdk/model.h"

#include <array>
#include <cstring>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/errors.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

// Zeroed static type object until ready_model_type fills it; from_file allocates its objects from
// it.
PyTypeObject model_type;

// On a non-zero status, expect_success has already set the exception and this returns nullopt, so
// the zero preset of rate is never handed out.
std::optional<uint32_t> optimal_sample_rate(const OxaModel* model) {
  uint32_t rate = 0;
  if (!expect_success(oxa_model_get_optimal_sample_rate(model, &rate),
                      "`oxa_model_get_optimal_sample_rate` failed. This is a bug, please open an "
                      "issue on GitHub for further investigation.")) {
    return std::nullopt;
  }
  return rate;
}

// Same pattern as optimal_sample_rate; sample_rate goes to the core as given, and the core decides
// what it answers for it.
std::optional<std::size_t> optimal_num_frames(const OxaModel* model, uint32_t sample_rate) {
  std::size_t frames = 0;
  if (!expect_success(oxa_model_get_optimal_num_frames(model, sample_rate, &frames),
                      "`oxa_model_get_optimal_num_frames` failed. This is a bug, please open an "
                      "issue on GitHub for further investigation.")) {
    return std::nullopt;
  }
  return frames;
}

namespace {

// os.fspath, then file-system encoding, then UTF-8 with invalid sequences
// replaced: a path decoded with escaped undecodable bytes no longer names the
// same file and fails to open. Returns a new str reference.
PyObject* utf8_path(PyObject* path, Param param) {
  // A TypeError from os.fspath, raised for an object that is neither str, bytes nor os.PathLike,
  // is replaced by the layer's own wrong-type message; any other error from a __fspath__ method
  // passes through unchanged.
  PyObject* fspath = PyOS_FSPath(path);
  if (fspath == nullptr) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_wrong_type(path, param, "str or os.PathLike");
    }
    return nullptr;
  }
  // os.fspath yields bytes for a bytes path or for a PathLike returning bytes; those are refused
  // rather than decoded.
  if (!PyUnicode_Check(fspath)) {
    raise_wrong_type(fspath, param, "str or an os.PathLike returning str");
    Py_DECREF(fspath);
    return nullptr;
  }
  // Encoding with the file-system encoding turns surrogate-escaped characters back into their raw
  // bytes. Decoding with "replace" then maps every byte sequence that is not valid UTF-8 to
  // U+FFFD, so the result can always be encoded as UTF-8.
  PyObject* encoded = PyUnicode_EncodeFSDefault(fspath);
  Py_DECREF(fspath);
  if (encoded == nullptr) return nullptr;
  PyObject* text =
      PyUnicode_DecodeUTF8(PyBytes_AS_STRING(encoded), PyBytes_GET_SIZE(encoded), "replace");
  Py_DECREF(encoded);
  return text;
}

PyObject* from_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> sig{"Model.from_file", {"path"}};
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  PyObject* path = utf8_path(bound[0], sig.param(0));
  if (path == nullptr) return nullptr;
  Py_ssize_t length = 0;
  // The UTF-8 buffer belongs to path, so path is kept alive until oxa_model_create_from_file has
  // read it.
  const char* utf8 = PyUnicode_AsUTF8AndSize(path, &length);
  if (utf8 == nullptr) {
    Py_DECREF(path);
    return nullptr;
  }
  // An embedded NUL would cut the string short for the C loader: for "a\0b" the length is 3 but
  // strlen gives 1, so the call is refused.
  if (std::strlen(utf8) != static_cast<std::size_t>(length)) {
    Py_DECREF(path);
    raise_defect(
        "failed to convert the model path to a NUL-terminated string: it contains a NUL "
        "character");
    return nullptr;
  }
  OxaModel* handle = nullptr;
  const OxaErrorCode status = oxa_model_create_from_file(&handle, utf8);
  Py_DECREF(path);
  // A failed status or a null handle raises and returns here, before any Python object is built.
  if (!check_created(status, handle)) return nullptr;
  auto* model = PyObject_New(ModelObject, &model_type);
  // If the Python allocation fails, nothing would own the core handle, so it is destroyed here.
  if (model == nullptr) {
    oxa_model_destroy(handle);
    return nullptr;
  }
  model->handle = handle;
  return reinterpret_cast<PyObject*>(model);
}

PyObject* get_id(PyObject* self, PyObject*) {
  return str_or_unknown(oxa_model_get_id(model_handle(self)));
}

PyObject* get_optimal_sample_rate(PyObject* self, PyObject*) {
  const auto rate = optimal_sample_rate(model_handle(self));
  return rate ? PyLong_FromUnsignedLong(*rate) : nullptr;
}

PyObject* get_optimal_num_frames(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  static constexpr Signature<1> sig{"Model.get_optimal_num_frames", {"sample_rate"}};
  std::array<PyObject*, 1> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  // A value that fails the unsigned 32-bit conversion returns with the exception set, before the
  // core is asked.
  const auto sample_rate = to_u32(bound[0], sig.param(0));
  if (!sample_rate) return nullptr;
  const auto frames = optimal_num_frames(model_handle(self), *sample_rate);
  return frames ? PyLong_FromSize_t(*frames) : nullptr;
}

// Releases the core handle before the object's memory; from_file sets handle before it hands the
// object out.
void dealloc(PyObject* self) {
  oxa_model_destroy(model_handle(self));
  Py_TYPE(self)->tp_free(self);
}

PyMethodDef kMethods[] = {
    {"from_file", as_method(from_file), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_file(path)\n--\n\n"
     "Loads a model from a file.\n\n"
     "Args:\n"
     "    path: Path to the .oxamodel file, as a str or a pathlib.Path.\n\n"
     "Returns:\n"
     "    The loaded model.\n\n"
     "Several models may be loaded at once, for example to serve different streams\n"
     "or to switch enhancement algorithms at run time.\n\n"
     "Raises:\n"
     "    FileSystemError: The file cannot be opened.\n"
     "    ModelInvalidError: The file is not a valid model.\n"
     "    ModelVersionUnsupportedError: The file's format version is not supported."},
    {"get_id", get_id, METH_NOARGS,
     "get_id($self)\n--\n\n"
     "Returns the model's identifier, or \"unknown\" when it has none."},
    {"get_optimal_sample_rate", get_optimal_sample_rate, METH_NOARGS,
     "get_optimal_sample_rate($self)\n--\n\n"
     "Returns the model's native sample rate in Hz."},
    {"get_optimal_num_frames", as_method(get_optimal_num_frames), METH_FASTCALL | METH_KEYWORDS,
     "get_optimal_num_frames($self, sample_rate)\n--\n\n"
     "Returns the frames per processing call that add no buffering delay.\n\n"
     "Args:\n"
     "    sample_rate: The stream's sample rate in Hz.\n\n"
     "Call it with the rate the stream will use, before Processor.initialize: any\n"
     "other frame count adds buffering latency. A model with 10 ms windows answers\n"
     "480 at 48000 Hz and 160 at 16000 Hz."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kDoc =
    "High-level wrapper for a speech enhancement model.\n\n"
    "Gives a safe interface to the C library with automatic memory management: the\n"
    "model is released when the last object using it is freed. A model is immutable\n"
    "and may serve any number of processors in any number of threads.\n\n"
    "Example:\n"
    "    >>> model = Model.from_file(\"/path/to/model.oxamodel\")\n"
    "    >>> processor = Processor(model)\n"
    "    >>> config = ProcessorConfig.optimal(model, num_channels=2)\n"
    "    >>> processor.initialize(config)\n";

}  // namespace

// Must succeed before from_file runs, because PyObject_New takes the size from this type and
// dealloc is taken from this table.
bool ready_model_type() {
  return ready_static_type(model_type, {.name = "oxa_sdk.Model",
                                        .basicsize = sizeof(ModelObject),
                                        .doc = kDoc,
                                        .flags = Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                        .dealloc = dealloc,
                                        .methods = kMethods});
}

}  // namespace oxa::py
