#pragma once

#include <cstdint>

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// a followed by b along `axis` (negative counts from the end), in a new
// contiguous tensor from `arena`. a and b must have the same rank and the same
// sizes on every other axis.
Tensor concat(const Tensor& a, const Tensor& b, int64_t axis, Arena arena);

}  // namespace oxa::morvak
