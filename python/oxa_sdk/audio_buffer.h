#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "oxa/oxa.h"
#include "oxa_sdk/conversions.h"

namespace oxa::py {

// Loads NumPy's C API; call once at import.
bool import_numpy();

// A new C-ordered float32 ndarray and its samples, channel after channel.
struct AudioCopy {
  PyObject* array;  // new reference; null on failure
  float* samples;
  std::size_t num_samples;
};

// Copies a 2-D native-order float32 ndarray of any strides; anything else
// raises TypeError naming the parameter and gives a null array. The caller's
// array is only read.
AudioCopy copy_audio(PyObject* buffer, Param param);

// Processes `samples` in place as `configured_channels` rows. Needs no
// interpreter lock. Not initialized, or a sample count that does not split
// into the channels, fails before the core is called.
OxaErrorCode process_samples(OxaProcessor* processor, std::optional<uint16_t> configured_channels,
                             float* samples, std::size_t num_samples);

}  // namespace oxa::py
