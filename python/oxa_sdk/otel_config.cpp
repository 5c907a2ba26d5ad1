/*
 * Implements OtelConfig, a mutable value object holding telemetry settings, and converts it into
 * the core's telemetry record. The constructor and the attribute setters in kFields apply the same
 * converters, so once an object is built, session_id is always None or a str that encodes to
 * UTF-8. repr prints the fields and quotes and escapes the session text through quoted.
 * to_telemetry_record copies the fields into a record whose text pointer borrows from the object.
 */
#include "oxa_sdk/otel_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/errors.h"
#include "oxa_sdk/fields.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

PyTypeObject otel_config_type;

namespace {

using Otel = OtelConfigObject;

// None or a str that the core can take as UTF-8 (lone surrogates cannot).
PyObject* to_session_id(PyObject* value, Param param) {
  // None is returned as a new reference, so the field owns whatever it holds.
  if (value == Py_None) return Py_NewRef(value);
  PyObject* text = to_str(value, param);
  if (text != nullptr && PyUnicode_AsUTF8AndSize(text, nullptr) == nullptr) Py_CLEAR(text);
  return text;
}

PyObject* new_otel(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature<3> sig{
      "OtelConfig", {"enable", "session_id", "export_interval_ms"}, 1};
  std::array<PyObject*, 3> bound;
  if (!bind(sig, args, kwargs, bound)) return nullptr;
  const auto enable = to_bool(bound[0], sig.param(0));
  if (!enable) return nullptr;
  // bind leaves missing optional arguments null, and they take their defaults: None for session_id
  // and 0 for export_interval_ms.
  PyObject* session_id = to_session_id(bound[1] == nullptr ? Py_None : bound[1], sig.param(1));
  if (session_id == nullptr) return nullptr;
  const auto interval = bound[2] == nullptr ? uint32_t{0} : to_u32(bound[2], sig.param(2));
  // Allocation runs only if the interval converted. If the conversion failed, self stays null and
  // the shared path below drops the session_id already owned.
  PyObject* self = interval ? type->tp_alloc(type, 0) : nullptr;
  if (self == nullptr) {
    Py_DECREF(session_id);
    return nullptr;
  }
  auto* otel = reinterpret_cast<Otel*>(self);
  otel->enable = *enable;
  otel->session_id = session_id;
  otel->export_interval_ms = *interval;
  return self;
}

void dealloc(PyObject* self) {
  Py_XDECREF(reinterpret_cast<Otel*>(self)->session_id);
  Py_TYPE(self)->tp_free(self);
}

constexpr std::pair<char32_t, std::u32string_view> kNamedEscapes[] = {
    {U'"', U"\\\""}, {U'\\', U"\\\\"}, {U'\0', U"\\0"},
    {U'\t', U"\\t"}, {U'\n', U"\\n"},  {U'\r', U"\\r"},
};

// The identifier in double quotes, with quotes, backslashes and control
// characters escaped.
std::u32string quoted(PyObject* text) {
  std::u32string out = U"\"";
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const char32_t c = PyUnicode_READ(kind, data, i);
    const auto* named = std::find_if(std::begin(kNamedEscapes), std::end(kNamedEscapes),
                                     [c](const auto& escape) { return escape.first == c; });
    if (named != std::end(kNamedEscapes)) {
      out += named->second;
    } else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
      char hex[16];
      const int length = std::snprintf(hex, sizeof(hex), "\\u{%x}", static_cast<unsigned>(c));
      out.append(hex, hex + length);
    } else {
      // Every other code point, including non-ASCII letters, is copied unchanged.
      out += c;
    }
  }
  return out += U'"';
}

PyObject* repr(PyObject* self) {
  const auto* otel = reinterpret_cast<Otel*>(self);
  PyObject* session = nullptr;
  if (otel->session_id == Py_None) {
    session = PyUnicode_FromString("None");
  } else {
    // Built as UTF-32 so that the escaped text, which may hold any code point, becomes a str
    // through the 4-byte kind without re-encoding.
    const std::u32string text = U"Some(" + quoted(otel->session_id) + U")";
    session = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                        static_cast<Py_ssize_t>(text.size()));
  }
  if (session == nullptr) return nullptr;
  // Produces, for example, OtelConfig(enable=true, session_id=None, export_interval_ms=0), with
  // lowercase booleans.
  PyObject* result =
      PyUnicode_FromFormat("OtelConfig(enable=%s, session_id=%U, export_interval_ms=%lu)",
                           otel->enable ? "true" : "false", session,
                           static_cast<unsigned long>(otel->export_interval_ms));
  Py_DECREF(session);
  return result;
}

PyGetSetDef kFields[] = {
    OXA_FIELD(Otel, enable, bool, to_bool,
              "Whether to enable OpenTelemetry telemetry.\n"
              "Overrides the OXA_SDK_OTEL_ENABLE environment variable."),
    OXA_FIELD(Otel, session_id, PyObject*, to_session_id,
              "Optional session ID for telemetry. If None, a random session ID is generated."),
    OXA_FIELD(Otel, export_interval_ms, uint32_t, to_u32,
              "OpenTelemetry metric export interval in milliseconds.\n"
              "Set to 0 to use the SDK default of 60,000 ms."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kDoc =
    "OtelConfig(enable, session_id=None, export_interval_ms=0)\n--\n\n"
    "OpenTelemetry configuration for one processor.\n\n"
    "Pass it to Processor or ProcessorAsync to control telemetry per processor;\n"
    "without it, telemetry follows the environment (for example the\n"
    "OXA_SDK_OTEL_ENABLE variable).\n\n"
    "Example:\n"
    "    >>> otel = OtelConfig(enable=True, session_id=\"my-session\")\n"
    "    >>> processor = Processor(model, config, otel_config=otel)\n";

}  // namespace

// On failure it returns false with an exception set and leaves record untouched.
bool to_telemetry_record(PyObject* otel, OxaTelemetryConfig& record) {
  const auto* config = reinterpret_cast<Otel*>(otel);
  const char* session_id = nullptr;
  if (config->session_id != Py_None) {
    Py_ssize_t length = 0;
    // The pointer refers to the str's own UTF-8 buffer. It stays valid only while this object
    // holds the same session_id str, so the record must be used before the attribute is reassigned
    // or the object is freed.
    session_id = PyUnicode_AsUTF8AndSize(config->session_id, &length);
    if (session_id == nullptr) return false;
    // to_session_id does not reject NUL, so a session such as "a\0b" (length 3, strlen 1) is
    // caught here and raised through check_status with the internal error code.
    if (std::strlen(session_id) != static_cast<std::size_t>(length)) {
      return check_status(OXA_ERROR_INTERNAL);
    }
  }
  // enable becomes 0 or 1, and a None session becomes a null pointer.
  record = {static_cast<uint8_t>(config->enable), session_id, config->export_interval_ms};
  return true;
}

// Unlike Model, this type has a new function, so OtelConfig(...) can be called from Python.
bool ready_otel_config_type() {
  return ready_static_type(otel_config_type, {.name = "oxa_sdk.OtelConfig",
                                              .basicsize = sizeof(OtelConfigObject),
                                              .doc = kDoc,
                                              .new_object = new_otel,
                                              .dealloc = dealloc,
                                              .repr = repr,
                                              .getset = kFields});
}

}  // namespace oxa::py
