#include "morvak/tensor/tensor.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"

namespace oxa::morvak {
namespace {

constexpr std::align_val_t kOwnedAlignment{64};

}  // namespace

Tensor::Tensor(float* data, size_t count, Shape shape, Strides strides, Storage storage,
               bool writable)
    : data_(data),
      len_(count),
      shape_(shape),
      strides_(strides),
      storage_(storage),
      writable_(writable) {}

Tensor::Tensor(Tensor&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      len_(std::exchange(other.len_, 0)),
      shape_(std::exchange(other.shape_, Shape())),
      strides_(other.strides_),
      storage_(std::exchange(other.storage_, Storage::Borrowed)),
      writable_(std::exchange(other.writable_, false)) {}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
    shape_ = std::exchange(other.shape_, Shape());
    strides_ = other.strides_;
    storage_ = std::exchange(other.storage_, Storage::Borrowed);
    writable_ = std::exchange(other.writable_, false);
  }
  return *this;
}

Tensor::~Tensor() { release(); }

void Tensor::release() {
  switch (storage_) {
    case Storage::Owned:
      ::operator delete[](data_, kOwnedAlignment);
      break;
    case Storage::Borrowed:
      break;
  }
  data_ = nullptr;
  len_ = 0;
  storage_ = Storage::Borrowed;
}

Tensor Tensor::borrowed(const float* data, size_t count, Shape shape, Strides strides) {
  // The const is dropped only to share one pointer field; writable_ stays
  // false, so no accessor ever writes through it.
  return Tensor(const_cast<float*>(data), count, shape, strides, Storage::Borrowed, false);
}

Tensor Tensor::borrowed_mut(float* data, size_t count, Shape shape, Strides strides) {
  return Tensor(data, count, shape, strides, Storage::Borrowed, true);
}

Tensor Tensor::zeros(const Shape& shape) {
  const size_t count = shape.numel();
  OXA_INVARIANT(count <= SIZE_MAX / sizeof(float), "Element count overflows");
  auto* data = static_cast<float*>(::operator new[](count * sizeof(float), kOwnedAlignment));
  std::fill(data, data + count, 0.0f);
  return Tensor(data, count, shape, Strides::contiguous(shape), Storage::Owned, true);
}

Tensor Tensor::view() const { return borrowed(data_, len_, shape_, strides_); }

Tensor Tensor::view() {
  return Tensor(data_, len_, shape_, strides_, Storage::Borrowed, writable_);
}

bool Tensor::is_contiguous() const {
  const Strides expected = Strides::contiguous(shape_);
  for (size_t k = 4 - shape_.logical().size(); k < 4; ++k) {
    if (strides_[k] != expected[k]) return false;
  }
  return true;
}

float* Tensor::mut_data() {
  OXA_INVARIANT(writable_, "Cannot write through a read-only tensor");
  return data_;
}

std::span<float> Tensor::as_mut_slice() { return {mut_data(), len_}; }

size_t Tensor::offset(size_t i0, size_t i1, size_t i2, size_t i3) const {
  const size_t index[4] = {i0, i1, i2, i3};
  size_t offset = 0;
  bool overflow = false;
  for (size_t k = 0; k < 4; ++k) {
    size_t step = 0;
    overflow |= __builtin_mul_overflow(index[k], strides_[k], &step);
    overflow |= __builtin_add_overflow(offset, step, &offset);
  }
  OXA_INVARIANT(!overflow && offset < len_, "Element index out of bounds: the len is %zu", len_);
  return offset;
}

float Tensor::at(size_t i0, size_t i1, size_t i2, size_t i3) const {
  return data_[offset(i0, i1, i2, i3)];
}

float& Tensor::mut_at(size_t i0, size_t i1, size_t i2, size_t i3) {
  const size_t k = offset(i0, i1, i2, i3);
  return mut_data()[k];
}

void Tensor::check_bounds() const {
  const size_t extent = element_extent(shape_, strides_);
  OXA_INVARIANT(extent <= len_, "Element index out of bounds: the len is %zu but the index is %zu",
                len_, extent - 1);
}

Tensor Tensor::with_layout(const Shape& shape, const Strides& strides) && {
  Tensor result = std::move(*this);
  result.shape_ = shape;
  result.strides_ = strides;
  return result;
}

}  // namespace oxa::morvak
