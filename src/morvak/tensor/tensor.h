#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "morvak/tensor/shape.h"
#include "morvak/tensor/strides.h"

namespace oxa::morvak {

// A strided view of rank 1 to 4 over 32-bit floats, together with who owns the
// floats:
//   Owned      a buffer from the system allocator, freed on drop (build time
//              and tests only, never on the processing path);
//   Borrowed   floats owned elsewhere (model weights, the runner's window, the
//              persistent arena); dropping the tensor does nothing.
// Arena-backed storage is added with the arenas.
//
// A tensor is a small fixed-size value; creating one never allocates except for
// Owned storage. It is move-only: moving hands over the storage, dropping it
// gives the storage back. A moved-from tensor is empty.
//
// Writing. Every tensor is either writable or read-only, and every mutable
// accessor checks it. Borrowed tensors built from a const pointer (weights over
// the read-only model mapping) are read-only for their whole life, as is every
// view taken from them or through a const reference.
//
// Bounds. The element count len() bounds every index computed from shape and
// strides; element accesses check it and raise an invariant violation instead
// of reading or writing outside the data.
class Tensor {
 public:
  enum class Storage : uint8_t { Owned, Borrowed };

  // An empty, read-only rank-0 tensor.
  Tensor() = default;
  Tensor(Tensor&& other) noexcept;
  Tensor& operator=(Tensor&& other) noexcept;
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;
  ~Tensor();

  // Read-only tensor over `count` floats owned elsewhere; they must outlive it.
  // Shape and strides are not validated here: they are checked against `count`
  // when elements are accessed.
  static Tensor borrowed(const float* data, size_t count, Shape shape, Strides strides);
  // Writable tensor over `count` floats owned elsewhere.
  static Tensor borrowed_mut(float* data, size_t count, Shape shape, Strides strides);
  // Owned, zero-filled, contiguous tensor from the system allocator. Not for
  // the processing path.
  static Tensor zeros(const Shape& shape);

  // A Borrowed view of the same elements; read-only from a const tensor.
  Tensor view() const;
  Tensor view();

  Storage storage() const { return storage_; }
  bool writable() const { return writable_; }

  // The logical sizes (ndim of them).
  std::span<const size_t> shape() const { return shape_.logical(); }
  const Shape& padded_shape() const { return shape_; }
  size_t ndim() const { return shape_.ndim; }
  // Size of a logical axis; a negative axis counts from the end.
  size_t size(int64_t axis) const { return shape_.size(axis); }
  const Strides& strides() const { return strides_; }
  // Number of floats the tensor may address.
  size_t len() const { return len_; }
  size_t numel() const { return shape_.numel(); }
  bool is_contiguous() const;

  // The first addressable float.
  const float* data() const { return data_; }
  float* mut_data();
  // All len() floats; meaningful element by element only when contiguous.
  std::span<const float> as_slice() const { return {data_, len_}; }
  std::span<float> as_mut_slice();

  // Element at a padded index, bounds-checked.
  float at(size_t i0, size_t i1, size_t i2, size_t i3) const;
  float& mut_at(size_t i0, size_t i1, size_t i2, size_t i3);

  // Invariant violation unless every element offset lies below len().
  void check_bounds() const;

  // Same storage and elements, new shape and strides; used by the shape
  // operations, which check that the result stays addressable when accessed.
  Tensor with_layout(const Shape& shape, const Strides& strides) &&;

 private:
  Tensor(float* data, size_t count, Shape shape, Strides strides, Storage storage, bool writable);
  void release();
  size_t offset(size_t i0, size_t i1, size_t i2, size_t i3) const;

  float* data_ = nullptr;
  size_t len_ = 0;
  Shape shape_;
  Strides strides_;
  Storage storage_ = Storage::Borrowed;
  bool writable_ = false;
};

}  // namespace oxa::morvak
