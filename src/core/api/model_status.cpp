/*
 * Maps a model load error to a C status code by visiting the LoadError variant, and for container
 * errors the nested ContainerError variant.
 */
#include "core/api/model_status.h"

namespace oxa::core {
namespace {

struct ContainerStatus {
  // Version, alignment and I/O failures get their own codes.
  OxaErrorCode operator()(const oxamodel::container_error::UnsupportedVersion&) const {
    return OXA_ERROR_MODEL_VERSION_UNSUPPORTED;
  }
  OxaErrorCode operator()(const oxamodel::container_error::Unaligned&) const {
    return OXA_ERROR_MODEL_DATA_UNALIGNED;
  }
  OxaErrorCode operator()(const oxamodel::container_error::Io&) const {
    return OXA_ERROR_FILE_SYSTEM;
  }
  // Every other way the contents can be wrong.
  OxaErrorCode operator()(const auto&) const { return OXA_ERROR_MODEL_INVALID; }
};

// Has no catch-all overload, so std::visit will not compile until every LoadError alternative has
// a mapping.
struct LoadStatus {
  OxaErrorCode operator()(const oxamodel::load_error::InvalidPath&) const {
    return OXA_ERROR_MODEL_FILE_PATH_INVALID;
  }
  // Container failures are visited again to pick their own codes.
  OxaErrorCode operator()(const oxamodel::ContainerError& error) const {
    return std::visit(ContainerStatus{}, error);
  }
  OxaErrorCode operator()(const oxamodel::load_error::InvalidDefinition&) const {
    return OXA_ERROR_MODEL_INVALID;
  }
};

}  // namespace

OxaErrorCode status_of(const oxamodel::LoadError& error) { return std::visit(LoadStatus{}, error); }

}  // namespace oxa::core
