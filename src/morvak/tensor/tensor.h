#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "morvak/arena/arena.h"
#include "morvak/tensor/shape.h"
#include "morvak/tensor/strides.h"

namespace oxa::morvak {

// A strided view of rank 1 to 4 over 32-bit floats, together with who owns the
// floats:
//   Owned      a buffer from the system allocator, freed on drop (build time
//              and tests only, never on the processing path);
//   StackArena a stack arena slot, released to the arena on drop;
//   HeapArena  a heap arena block, released to the arena on drop;
//   Borrowed   floats owned elsewhere (model weights, the runner's window, the
//              persistent arena); dropping the tensor does nothing.
// An arena tensor must be dropped before its arena is destroyed.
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
  enum class Storage : uint8_t { Owned, StackArena, HeapArena, Borrowed };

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

  // Contiguous tensors of `shape` (1 to 4 sizes) from an arena: uninitialised,
  // zero-filled, or holding t's elements in row-major order of its padded
  // shape. Persistent-arena tensors are writable Borrowed ones, always zeroed.
  static Tensor empty_in(Arena arena, const Shape& shape);
  static Tensor zeros_in(Arena arena, const Shape& shape);
  static Tensor contiguous_in(Arena arena, const Tensor& t);

  // A Borrowed view of the same elements; read-only from a const tensor.
  Tensor view() const;
  Tensor view();

  Storage storage() const { return f_.storage; }
  bool writable() const { return f_.writable; }

  // The logical sizes (ndim of them).
  std::span<const size_t> shape() const { return f_.shape.logical(); }
  const Shape& padded_shape() const { return f_.shape; }
  size_t ndim() const { return f_.shape.ndim; }
  // Size of a logical axis; a negative axis counts from the end.
  size_t size(int64_t axis) const { return f_.shape.size(axis); }
  const Strides& strides() const { return f_.strides; }
  // Number of floats the tensor may address.
  size_t len() const { return f_.len; }
  size_t numel() const { return f_.shape.numel(); }
  bool is_contiguous() const;

  // The first addressable float.
  const float* data() const { return f_.data; }
  float* mut_data();
  // All len() floats; meaningful element by element only when contiguous.
  std::span<const float> as_slice() const { return {f_.data, f_.len}; }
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
  // Plain data, so that a move is a copy followed by a reset of the source.
  struct Fields {
    float* data = nullptr;
    size_t len = 0;
    Shape shape;
    Strides strides;
    void* arena = nullptr;  // the StackArena or HeapArena of arena storage
    uint8_t index = 0;      // its stack slot or heap block
    Storage storage = Storage::Borrowed;
    bool writable = false;
  };

  explicit Tensor(const Fields& fields) : f_(fields) {}
  // Fills the storage fields of `f` with f.len floats from a stack or heap
  // arena.
  template <class A>
  static void take_from(A& arena, Storage storage, Fields& f);
  // Gives the storage back (arena tensors) or frees it (Owned); cannot fail for
  // storage that empty_in or zeros created.
  void release();
  size_t offset(size_t i0, size_t i1, size_t i2, size_t i3) const;

  Fields f_;
};

}  // namespace oxa::morvak
