#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "oxa/oxa.h"

namespace oxa::py {

// A loaded model: owns one OxaModel handle. Immutable, so shared use needs no
// borrow flag.
struct ModelObject {
  PyObject ob_base;
  OxaModel* handle;
};

extern PyTypeObject model_type;
bool ready_model_type();

inline OxaModel* model_handle(PyObject* model) {
  return reinterpret_cast<ModelObject*>(model)->handle;
}

// The model queries; a failure (only possible for a dead handle) raises the
// internal-defect failure.
std::optional<uint32_t> optimal_sample_rate(const OxaModel* model);
std::optional<std::size_t> optimal_num_frames(const OxaModel* model, uint32_t sample_rate);

}  // namespace oxa::py
