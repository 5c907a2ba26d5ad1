/*
 * Bounds and shape checks that the iteration helpers and tensor ops run before they touch raw
 * element offsets.
 */
#include "morvak/tensor/iter.h"

#include "base/invariant.h"

namespace oxa::morvak {

size_t element_extent(const Shape& shape, const Strides& strides) {
  // The largest offset is the sum of (size − 1)·stride over the axes: shape [1, 1, 2, 3] with
  // strides [0, 0, 3, 1] gives 3 + 2 = 5, so an extent of 6.
  size_t last = 0;
  for (size_t k = 0; k < 4; ++k) {
    // Any zero size means no element is addressed, whatever the strides.
    if (shape.sizes[k] == 0) return 0;
    size_t step = 0;
    const bool overflow = __builtin_mul_overflow(shape.sizes[k] - 1, strides[k], &step) ||
                          __builtin_add_overflow(last, step, &last);
    OXA_INVARIANT(!overflow, "Element offset overflows");
  }
  // last + 1 must itself be representable.
  OXA_INVARIANT(last != SIZE_MAX, "Element offset overflows");
  return last + 1;
}

void check_extent(const Shape& shape, const Strides& strides, size_t len) {
  const size_t extent = element_extent(shape, strides);
  OXA_INVARIANT(extent <= len, "Element index out of bounds: the len is %zu but the index is %zu",
                len, extent - 1);
}

void check_same_sizes(const Tensor& a, const Tensor& b) {
  const auto& x = a.padded_shape().sizes;
  const auto& y = b.padded_shape().sizes;
  OXA_INVARIANT(x == y, "Tensor sizes differ: [%zu, %zu, %zu, %zu] and [%zu, %zu, %zu, %zu]", x[0],
                x[1], x[2], x[3], y[0], y[1], y[2], y[3]);
}

}  // namespace oxa::morvak
