/*
 * Elementwise float arithmetic on tensors: an in-place add, a broadcasting multiply that allocates
 * its result in the given arena, and in-place scaling by a scalar. mul first works out the
 * broadcast sizes, then either multiplies flat buffers directly or walks two stride-0 views of the
 * inputs in step.
 */
#include "morvak/tensor/ops/math.h"

#include <algorithm>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"

namespace oxa::morvak {
namespace {

// t seen with the broadcast sizes `shape`: stride 0 along the axes it repeats.
Tensor broadcast_view(const Tensor& t, const Shape& shape) {
  Strides strides = t.strides();
  for (size_t k = 0; k < 4; ++k) {
    // An axis whose size differs from the target repeats a single element, so stride 0 makes every
    // index along it read that element; mul has already checked that such an axis has size 1.
    if (t.padded_shape().sizes[k] != shape.sizes[k]) strides.values[k] = 0;
  }
  return Tensor::borrowed(t.data(), t.len(), shape, strides);
}

}  // namespace

void add_assign(Tensor& a, const Tensor& b) {
  update_pairwise(a, b, [](float x, float y) { return x + y; });
}

Tensor mul(const Tensor& a, const Tensor& b, Arena arena) {
  Shape shape;
  shape.ndim = std::max(a.ndim(), b.ndim());
  for (size_t k = 0; k < 4; ++k) {
    const size_t x = a.padded_shape().sizes[k];
    const size_t y = b.padded_shape().sizes[k];
    OXA_INVARIANT(x == y || x == 1 || y == 1,
                  "Cannot broadcast sizes %zu and %zu on padded axis %zu", x, y, k);
    // For example, sizes 1 and 5 give 5, and sizes 3 and 3 give 3.
    shape.sizes[k] = x == 1 ? y : x;
  }
  Tensor product = Tensor::empty_in(arena, shape);
  float* out = product.mut_data();
  const float* x = a.data();
  const float* y = b.data();
  // Equal sizes and contiguous layout on both sides mean element k of each is at offset k, so no
  // broadcast views are needed.
  if (a.padded_shape().sizes == b.padded_shape().sizes && a.is_contiguous() && b.is_contiguous()) {
    a.check_bounds();
    b.check_bounds();
    const size_t n = product.numel();
    for (size_t k = 0; k < n; ++k) out[k] = x[k] * y[k];
    return product;
  }
  // out advances once per visited pair, so product's elements are filled in the order the pairs
  // are visited.
  for_each_offset_pair(broadcast_view(a, shape), broadcast_view(b, shape),
                       [&](size_t i, size_t j) { *out++ = x[i] * y[j]; });
  return product;
}

void mul_scalar(Tensor& t, float s) {
  update_each(t, [s](float v) { return v * s; });
}

void div_scalar(Tensor& t, float s) {
  update_each(t, [s](float v) { return v / s; });
}

}  // namespace oxa::morvak
