#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Shape changes: the result keeps t's storage and elements (t is consumed) and
// gets contiguous strides; a Borrowed view such as w.view() reshapes weights.

// New sizes, 1 to 4 of them, padded on the left with 1; the result has rank 4.
// One negative size is a wildcard that becomes (element count of t) ÷
// (product of the other sizes). t must be contiguous. The element count is not
// compared with the new sizes: an access beyond the data fails its bounds
// check instead.
Tensor reshape(Tensor t, std::span<const int64_t> sizes);
inline Tensor reshape(Tensor t, std::initializer_list<int64_t> sizes) {
  return reshape(std::move(t), std::span<const int64_t>(sizes.begin(), sizes.size()));
}

// Inserts an axis of size 1 before logical axis `axis` (0 … ndim; negative
// counts from the end of the result). The rank must stay at most 4.
Tensor unsqueeze(Tensor t, int64_t axis);

// A contiguous rank-4 [a, b, c, d] becomes the rank-3 [a, b, c·d]; a rank-3
// tensor is returned unchanged; any other rank is an invariant violation.
Tensor flatten(Tensor t);

}  // namespace oxa::morvak
