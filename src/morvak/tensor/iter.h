#pragma once

#include <cstddef>

#include "morvak/tensor/shape.h"
#include "morvak/tensor/strides.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// One past the largest element offset that `shape` and `strides` address, 0
// when some size is 0. An offset that cannot be represented is an invariant
// violation.
size_t element_extent(const Shape& shape, const Strides& strides);

// Invariant violation unless every element offset that `shape` and `strides`
// address lies below `len`.
void check_extent(const Shape& shape, const Strides& strides, size_t len);

// Invariant violation unless both padded shapes have the same sizes.
void check_same_sizes(const Tensor& a, const Tensor& b);

// Calls f(offset) for every element offset of the padded shape in row-major
// order (i3 fastest). Unchecked: callers check the extent first.
template <class F>
void for_each_offset(const Shape& shape, const Strides& strides, F&& f) {
  const auto& n = shape.sizes;
  const auto& s = strides.values;
  for (size_t i0 = 0; i0 < n[0]; ++i0) {
    for (size_t i1 = 0; i1 < n[1]; ++i1) {
      for (size_t i2 = 0; i2 < n[2]; ++i2) {
        const size_t row = i0 * s[0] + i1 * s[1] + i2 * s[2];
        for (size_t i3 = 0; i3 < n[3]; ++i3) f(row + i3 * s[3]);
      }
    }
  }
}

// Row-major traversal of a tensor's elements, every offset bounds-checked
// against its element count (once, before the first call of f).
template <class F>
void for_each_offset(const Tensor& t, F&& f) {
  t.check_bounds();
  for_each_offset(t.padded_shape(), t.strides(), f);
}

// Walks two tensors of the same padded sizes together in row-major order:
// f(offset in a, offset in b). Different sizes are an invariant violation.
template <class F>
void for_each_offset_pair(const Tensor& a, const Tensor& b, F&& f) {
  check_same_sizes(a, b);
  a.check_bounds();
  b.check_bounds();
  const auto& n = a.padded_shape().sizes;
  const auto& sa = a.strides().values;
  const auto& sb = b.strides().values;
  for (size_t i0 = 0; i0 < n[0]; ++i0) {
    for (size_t i1 = 0; i1 < n[1]; ++i1) {
      for (size_t i2 = 0; i2 < n[2]; ++i2) {
        const size_t row_a = i0 * sa[0] + i1 * sa[1] + i2 * sa[2];
        const size_t row_b = i0 * sb[0] + i1 * sb[1] + i2 * sb[2];
        for (size_t i3 = 0; i3 < n[3]; ++i3) f(row_a + i3 * sa[3], row_b + i3 * sb[3]);
      }
    }
  }
}

// Applies f to every element of t in place: a flat loop when contiguous.
template <class F>
void update_each(Tensor& t, F&& f) {
  float* data = t.mut_data();
  if (t.is_contiguous()) {
    t.check_bounds();
    const size_t n = t.numel();
    for (size_t k = 0; k < n; ++k) data[k] = f(data[k]);
    return;
  }
  for_each_offset(t, [&](size_t k) { data[k] = f(data[k]); });
}

// dst[i] = f(dst[i], src[i]) over two tensors of the same sizes, in row-major
// order; a flat loop when both are contiguous. dst must be writable.
template <class F>
void update_pairwise(Tensor& dst, const Tensor& src, F&& f) {
  check_same_sizes(dst, src);
  float* out = dst.mut_data();
  const float* in = src.data();
  if (dst.is_contiguous() && src.is_contiguous()) {
    dst.check_bounds();
    src.check_bounds();
    const size_t n = dst.numel();
    for (size_t k = 0; k < n; ++k) out[k] = f(out[k], in[k]);
    return;
  }
  for_each_offset_pair(dst, src, [&](size_t o, size_t i) { out[o] = f(out[o], in[i]); });
}

}  // namespace oxa::morvak
