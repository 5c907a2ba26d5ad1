#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"
#include "oxamodel/deserialization/container.h"

namespace oxa::oxamodel {

// The bytes a model is parsed from, held for the model's lifetime at a
// 64-byte-aligned address: either a read-only shared mapping of a whole file
// or an aligned heap copy. Move-only.
class ModelBytes {
 public:
  // Maps the file read-only. Errors are container_error::Io.
  static Result<ModelBytes, ContainerError> map_file(const char* path);
  // An aligned copy of bytes already in memory.
  static ModelBytes copy_of(std::span<const std::byte> bytes);

  ModelBytes(ModelBytes&& other) noexcept;
  ModelBytes(const ModelBytes&) = delete;
  ModelBytes& operator=(const ModelBytes&) = delete;
  ~ModelBytes();

  std::span<const std::byte> bytes() const { return {base_, length_}; }

 private:
  enum class Kind { Mapped, Heap };
  ModelBytes(std::byte* base, std::size_t length, Kind kind)
      : base_(base), length_(length), kind_(kind) {}

  std::byte* base_ = nullptr;
  std::size_t length_ = 0;
  Kind kind_ = Kind::Heap;
};

}  // namespace oxa::oxamodel
