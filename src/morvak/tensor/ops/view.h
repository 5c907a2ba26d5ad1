#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// A half-open range [start, end) of one logical axis. A negative bound counts
// from the end of the axis; kOpen as end means the axis size.
struct Range {
  static constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  int64_t start = 0;
  int64_t end = kOpen;
};

// A Borrowed view of a sub-range of every logical axis (one range per axis):
// same strides, first element at Σ start_k·stride_k. Ranges that do not
// resolve to 0 ≤ start ≤ end ≤ size, or a view beyond the parent's data, are
// invariant violations. The view is read-only when taken through a const
// reference, and must not outlive `t`.
Tensor slice(const Tensor& t, std::span<const Range> ranges);
Tensor slice(Tensor& t, std::span<const Range> ranges);

}  // namespace oxa::morvak
