#pragma once

// Loaded models for tests of the layers above the model files.
//
//   oxa::test::ConfigSpec config;
//   config.lookahead_hops = 2;
//   auto model = oxa::test::load_passthrough({.config = config});

#include <memory>
#include <span>
#include <stdexcept>

#include "oxamodel/model.h"
#include "support/model_encoder.h"

namespace oxa::test {

// The model in `file`; throws std::runtime_error when it does not load.
inline std::shared_ptr<const oxamodel::LoadedModel> load_model(std::span<const std::uint8_t> file) {
  auto loaded = oxamodel::LoadedModel::from_bytes(std::as_bytes(file));
  if (!loaded) throw std::runtime_error("test model does not load");
  return std::move(loaded).value();
}

inline std::shared_ptr<const oxamodel::LoadedModel> load_passthrough(
    const DefinitionSpec& spec = {}) {
  return load_model(passthrough_model_file(spec));
}

}  // namespace oxa::test
