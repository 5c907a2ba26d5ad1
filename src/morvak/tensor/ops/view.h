#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Views share the elements of the tensor they are taken from, with Borrowed
// storage: they copy nothing and must not outlive that tensor. A view taken
// through a const reference, or from a read-only tensor, is read-only.

// A half-open range [start, end) of one logical axis. A negative bound counts
// from the end of the axis; kOpen as end means the axis size.
struct Range {
  static constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  int64_t start = 0;
  int64_t end = kOpen;
};

// A sub-range of every logical axis (one range per axis): same strides, first
// element at Σ start_k·stride_k. Ranges that do not resolve to
// 0 ≤ start ≤ end ≤ size, or a view beyond the parent's data, are invariant
// violations.
Tensor slice(const Tensor& t, std::span<const Range> ranges);
Tensor slice(Tensor& t, std::span<const Range> ranges);
inline Tensor slice(const Tensor& t, std::initializer_list<Range> ranges) {
  return slice(t, std::span<const Range>(ranges.begin(), ranges.size()));
}
inline Tensor slice(Tensor& t, std::initializer_list<Range> ranges) {
  return slice(t, std::span<const Range>(ranges.begin(), ranges.size()));
}

// The logical axes reordered: axis k of the view is axis order[k] of t. The
// order must be a permutation of 0 … ndim − 1.
Tensor permute_view(const Tensor& t, std::span<const size_t> order);
Tensor permute_view(Tensor& t, std::span<const size_t> order);

// The view with logical axes a and b swapped (negative axes count from the
// end); a transposed matrix for rank 2.
Tensor transpose_view(const Tensor& t, int64_t a, int64_t b);
Tensor transpose_view(Tensor& t, int64_t a, int64_t b);

}  // namespace oxa::morvak
