#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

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

}  // namespace oxa::py
