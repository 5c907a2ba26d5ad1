#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "oxa/oxa.h"

namespace oxa::py {

// Telemetry settings for one processor.
struct OtelConfigObject {
  PyObject ob_base;
  bool enable;
  PyObject* session_id;  // str (UTF-8 encodable) or None; owned
  uint32_t export_interval_ms;
};

extern PyTypeObject otel_config_type;
bool ready_otel_config_type();

// The record oxa_processor_create reads; it borrows the session text from
// `otel`. A session id containing NUL cannot be passed: InternalError.
bool to_telemetry_record(PyObject* otel, OxaTelemetryConfig& record);

}  // namespace oxa::py
