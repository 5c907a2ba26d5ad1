#pragma once

#include <memory>

#include "oxamodel/model.h"

// The caller's handle on a loaded model: one counted reference, which also
// keeps the identifier text valid until the handle is destroyed. A processor
// takes its own reference from `model`, so the handle may go first.
struct OxaModel {
  std::shared_ptr<const oxa::oxamodel::LoadedModel> model;
};
