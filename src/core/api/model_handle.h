#pragma once

#include <memory>
#include <string>

#include "oxamodel/model.h"

// The caller's handle on a loaded model: one counted reference, plus the
// identifier as NUL-terminated text whose pointer stays valid until the
// handle is destroyed. A processor takes its own reference from `model`, so
// the handle may go first.
struct OxaModel {
  std::shared_ptr<const oxa::oxamodel::LoadedModel> model;
  std::string id_text;
};
