/*
 * Implements the C entry points for loading a model file, destroying a model and reading its id
 * and optimal settings. Load failures become status codes through status_of, and exceptions
 * through guarded.
 */
#include <utility>

#include "core/api/guarded.h"
#include "core/api/model_handle.h"
#include "core/api/model_status.h"
#include "oxa/oxa.h"

using oxa::core::guarded;

extern "C" {

OXA_API OxaErrorCode oxa_model_create_from_file(OxaModel** out, const char* path) {
  // Null arguments are rejected before any work is done.
  if (!out || !path) return OXA_ERROR_NULL_POINTER;
  return guarded([&]() -> OxaErrorCode {
    auto loaded = oxa::oxamodel::LoadedModel::load(path);
    if (!loaded) return oxa::core::status_of(loaded.error());
    *out = new OxaModel{std::move(loaded).value()};
    return OXA_SUCCESS;
  });
}

// Drops this handle's reference; processors holding their own reference keep the model alive.
OXA_API void oxa_model_destroy(OxaModel* model) { delete model; }

OXA_API const char* oxa_model_get_id(const OxaModel* model) {
  // A null model gives null; otherwise the text stays valid while the handle exists.
  return model ? model->model->id().c_str() : nullptr;
}

OXA_API OxaErrorCode oxa_model_get_optimal_sample_rate(const OxaModel* model, uint32_t* out) {
  if (!model || !out) return OXA_ERROR_NULL_POINTER;
  *out = model->model->config().sample_rate;
  return OXA_SUCCESS;
}

// The frame count is computed for the given rate; a null pointer gives OXA_ERROR_NULL_POINTER.
OXA_API OxaErrorCode oxa_model_get_optimal_num_frames(const OxaModel* model, uint32_t sample_rate,
                                                      size_t* out) {
  if (!model || !out) return OXA_ERROR_NULL_POINTER;
  *out = model->model->optimal_num_frames(sample_rate);
  return OXA_SUCCESS;
}

}  // extern "C"
