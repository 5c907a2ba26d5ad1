#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/result.h"
#include "oxamodel/deserialization/container.h"
#include "oxamodel/model_bytes.h"

namespace oxa::oxamodel {

// Why a model could not be loaded.
namespace load_error {

// The path is not valid UTF-8; the file system was not touched.
struct InvalidPath {};

// The file decodes but describes no usable model.
struct InvalidDefinition {
  const char* reason = "";  // static text
};

}  // namespace load_error

using LoadError =
    std::variant<load_error::InvalidPath, ContainerError, load_error::InvalidDefinition>;

// A validated model file held in memory with its decoded definition.
// Immutable and shared: hold it through std::shared_ptr<const LoadedModel>,
// whose atomic count keeps the bytes alive for every processor built from it.
// Any number of threads may read it at once. The definition's weights borrow
// from the bytes, which are never copied once loaded.
class LoadedModel {
 public:
  using Loaded = Result<std::shared_ptr<const LoadedModel>, LoadError>;

  // Maps and parses the file at `path` (NUL-terminated UTF-8).
  static Loaded load(const char* path);
  // Parses a copy of `bytes` held at an aligned address; for building models
  // in memory, with the same checks as load.
  static Loaded from_bytes(std::span<const std::byte> bytes);

  const ModelDefinition& definition() const { return parsed_.definition; }
  const NetworkConfig& config() const { return parsed_.definition.config; }
  // Contains no zero byte.
  const std::string& id() const { return parsed_.definition.id; }
  // The whole file.
  std::span<const std::byte> bytes() const { return bytes_.bytes(); }

  // Frames per call that carry exactly one network hop at `sample_rate`:
  // sample_rate * hop_size / native rate in 64-bit arithmetic, truncated.
  std::uint64_t optimal_num_frames(std::uint32_t sample_rate) const;

 private:
  LoadedModel(ModelBytes bytes, ParsedModel parsed)
      : bytes_(std::move(bytes)), parsed_(std::move(parsed)) {}
  static Loaded from(ModelBytes bytes);

  // Declared first, so destroyed last: the records go before the bytes.
  ModelBytes bytes_;
  ParsedModel parsed_;
};

}  // namespace oxa::oxamodel
