/*
 * Implements Shape's constructors and queries over four right-aligned size slots, together with
 * padded_axis, which maps a logical axis (possibly negative) to its slot. from_dims checks the
 * rank and places the sizes at the right end, while padded stores whatever it is given without
 * checks.
 */
#include "morvak/tensor/shape.h"

#include "base/invariant.h"

namespace oxa::morvak {

Shape::Shape(std::initializer_list<size_t> dims)
    : Shape(from_dims(std::span<const size_t>(dims.begin(), dims.size()))) {}

Shape Shape::from_dims(std::span<const size_t> dims) {
  OXA_INVARIANT(!dims.empty() && dims.size() <= 4, "ndim must be between 1 and 4");
  Shape shape;
  shape.ndim = dims.size();
  // For example, dims {5, 7} land in slots 2 and 3, leaving [1, 1, 5, 7].
  for (size_t k = 0; k < dims.size(); ++k) shape.sizes[4 - dims.size() + k] = dims[k];
  return shape;
}

Shape Shape::padded(size_t ndim, const std::array<size_t, 4>& sizes) {
  Shape shape;
  shape.ndim = ndim;
  shape.sizes = sizes;
  return shape;
}

std::span<const size_t> Shape::logical() const {
  OXA_INVARIANT(ndim <= 4, "Shape rank %zu exceeds 4", ndim);
  return std::span<const size_t>(sizes).subspan(4 - ndim);
}

size_t Shape::size(int64_t axis) const { return sizes[padded_axis(axis, ndim)]; }

size_t Shape::numel() const {
  size_t count = 1;
  // All four slots are multiplied, so the count is the logical product only while the leading
  // slots hold 1; a zero size anywhere gives 0.
  for (size_t size : sizes) {
    OXA_INVARIANT(!__builtin_mul_overflow(count, size, &count), "Element count overflows");
  }
  return count;
}

size_t padded_axis(int64_t axis, size_t ndim) {
  OXA_INVARIANT(ndim <= 4, "Shape rank %zu exceeds 4", ndim);
  const int64_t rank = static_cast<int64_t>(ndim);
  const int64_t resolved = axis < 0 ? axis + rank : axis;
  OXA_INVARIANT(resolved >= 0 && resolved < rank, "Axis %lld is out of range for rank %zu",
                static_cast<long long>(axis), ndim);
  // For example, axis −1 at rank 2 resolves to 1, which is slot 3.
  return static_cast<size_t>(resolved) + 4 - ndim;
}

}  // namespace oxa::morvak
