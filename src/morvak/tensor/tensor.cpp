/*
 * Implements Tensor's storage and element access. Memory is owned (aligned heap), taken from a
 * stack, heap or persistent arena, or borrowed from another tensor. A move transfers the whole
 * Fields record and leaves the source with default Fields. release returns memory according to the
 * storage kind, and borrowed memory is never freed. Element access turns four padded indices into
 * an offset with overflow and bounds checks, and every write goes through mut_data, which enforces
 * the writable flag.
 */
#include "morvak/tensor/tensor.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"
#include "morvak/tensor/ops/copy.h"

namespace oxa::morvak {
namespace {

constexpr std::align_val_t kOwnedAlignment{64};

}  // namespace

// Recording the arena pointer and allocation index lets release return exactly this allocation, so
// the arena must outlive the tensor.
template <class A>
void Tensor::take_from(A& arena, Storage storage, Fields& f) {
  const Allocation allocation = arena.alloc(f.len);
  f.data = allocation.data;
  f.arena = &arena;
  f.index = allocation.index;
  f.storage = storage;
}

Tensor::Tensor(Tensor&& other) noexcept : f_(std::exchange(other.f_, Fields{})) {}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
  // Without this guard, a self-move would free the storage and then copy back fields that point at
  // freed memory.
  if (this != &other) {
    release();
    f_ = std::exchange(other.f_, Fields{});
  }
  return *this;
}

Tensor::~Tensor() { release(); }

void Tensor::release() {
  switch (f_.storage) {
    case Storage::Owned:
      ::operator delete[](f_.data, kOwnedAlignment);
      break;
    case Storage::StackArena:
      static_cast<StackArena*>(f_.arena)->release(f_.index);
      break;
    case Storage::HeapArena:
      static_cast<HeapArena*>(f_.arena)->release(f_.index);
      break;
    case Storage::Borrowed:
      break;
  }
  // Resetting leaves the tensor no longer referring to the memory it just gave back.
  f_ = Fields{};
}

Tensor Tensor::borrowed(const float* data, size_t count, Shape shape, Strides strides) {
  // The const is dropped only to share one pointer field; writable stays
  // false, so no accessor ever writes through it.
  return Tensor(Fields{.data = const_cast<float*>(data),
                       .len = count,
                       .shape = shape,
                       .strides = strides,
                       .writable = false});
}

Tensor Tensor::borrowed_mut(float* data, size_t count, Shape shape, Strides strides) {
  return Tensor(
      Fields{.data = data, .len = count, .shape = shape, .strides = strides, .writable = true});
}

Tensor Tensor::zeros(const Shape& shape) {
  const size_t count = shape.numel();
  // Keeps count × sizeof(float) from wrapping before the allocation.
  OXA_INVARIANT(count <= SIZE_MAX / sizeof(float), "Element count overflows");
  // Aligned new must be paired with the aligned delete in release, which uses the same
  // kOwnedAlignment.
  auto* data = static_cast<float*>(::operator new[](count * sizeof(float), kOwnedAlignment));
  std::fill(data, data + count, 0.0f);
  return Tensor(Fields{.data = data,
                       .len = count,
                       .shape = shape,
                       .strides = Strides::contiguous(shape),
                       .storage = Storage::Owned,
                       .writable = true});
}

Tensor Tensor::empty_in(Arena arena, const Shape& shape) {
  OXA_INVARIANT(shape.ndim >= 1 && shape.ndim <= 4, "ndim must be between 1 and 4");
  const size_t count = shape.numel();
  Fields f{.len = count, .shape = shape, .strides = Strides::contiguous(shape), .writable = true};
  switch (arena.kind()) {
    case Arena::Kind::Stack:
      take_from(*arena.stack_, Storage::StackArena, f);
      break;
    case Arena::Kind::Heap:
      take_from(*arena.heap_, Storage::HeapArena, f);
      break;
    case Arena::Kind::Persistent:
      // Only a pointer is recorded here, with no arena or index.
      f.data = arena.persistent_->alloc_zeroed(count);
      break;
  }
  return Tensor(f);
}

Tensor Tensor::zeros_in(Arena arena, const Shape& shape) {
  Tensor t = empty_in(arena, shape);
  // Fills the whole len, even on the persistent path, whose memory is already zeroed.
  std::fill(t.f_.data, t.f_.data + t.f_.len, 0.0f);
  return t;
}

Tensor Tensor::contiguous_in(Arena arena, const Tensor& t) {
  // The copy keeps t's rank and sizes but gets contiguous strides, whatever strides t has.
  Tensor copy = empty_in(arena, t.padded_shape());
  copy_into(copy, t);
  return copy;
}

Tensor Tensor::view() const { return borrowed(f_.data, f_.len, f_.shape, f_.strides); }

// The view keeps this tensor's writable flag but takes no ownership, so it must not outlive this
// tensor.
Tensor Tensor::view() {
  return Tensor(Fields{.data = f_.data,
                       .len = f_.len,
                       .shape = f_.shape,
                       .strides = f_.strides,
                       .writable = f_.writable});
}

bool Tensor::is_contiguous() const {
  const Strides expected = Strides::contiguous(f_.shape);
  // Only logical positions are compared: the leading slots have size 1, so their strides never
  // move an index. Rank 2 [3, 4] is contiguous with strides ending 4, 1.
  for (size_t k = 4 - f_.shape.logical().size(); k < 4; ++k) {
    if (f_.strides[k] != expected[k]) return false;
  }
  return true;
}

float* Tensor::mut_data() {
  OXA_INVARIANT(f_.writable, "Cannot write through a read-only tensor");
  return f_.data;
}

std::span<float> Tensor::as_mut_slice() { return {mut_data(), f_.len}; }

size_t Tensor::offset(size_t i0, size_t i1, size_t i2, size_t i3) const {
  const size_t index[4] = {i0, i1, i2, i3};
  size_t offset = 0;
  bool overflow = false;
  for (size_t k = 0; k < 4; ++k) {
    size_t step = 0;
    // For example, strides [0, 0, 4, 1] and index (0, 0, 2, 3) give 11, which must be below len.
    // Unsigned indices need no lower bound.
    overflow |= __builtin_mul_overflow(index[k], f_.strides[k], &step);
    overflow |= __builtin_add_overflow(offset, step, &offset);
  }
  OXA_INVARIANT(!overflow && offset < f_.len, "Element index out of bounds: the len is %zu",
                f_.len);
  return offset;
}

float Tensor::at(size_t i0, size_t i1, size_t i2, size_t i3) const {
  return f_.data[offset(i0, i1, i2, i3)];
}

float& Tensor::mut_at(size_t i0, size_t i1, size_t i2, size_t i3) {
  const size_t k = offset(i0, i1, i2, i3);
  return mut_data()[k];
}

void Tensor::check_bounds() const { check_extent(f_.shape, f_.strides, f_.len); }

// The method is rvalue-qualified, so callers must std::move the tensor, which is left empty. The
// new layout is not checked against len.
Tensor Tensor::with_layout(const Shape& shape, const Strides& strides) && {
  Tensor result = std::move(*this);
  result.f_.shape = shape;
  result.f_.strides = strides;
  return result;
}

}  // namespace oxa::morvak
