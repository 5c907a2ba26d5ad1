#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace oxa::py {

// The audio configuration of a stream. Python checks only the types; the core
// checks the ranges at initialize.
struct ProcessorConfigObject {
  PyObject ob_base;
  uint32_t sample_rate;
  uint16_t num_channels;
  std::size_t num_frames;
  bool allow_variable_frames;
};

extern PyTypeObject processor_config_type;
bool ready_processor_config_type();

}  // namespace oxa::py
