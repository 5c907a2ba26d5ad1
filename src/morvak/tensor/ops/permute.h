#pragma once

#include <cstdint>
#include <span>

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Contiguous copies of the permuted and transposed views (see view.h) in a
// new tensor from `arena`: p's axis k is t's axis order[k].
Tensor permute(const Tensor& t, std::span<const size_t> order, Arena arena);
Tensor transpose(const Tensor& t, int64_t a, int64_t b, Arena arena);

}  // namespace oxa::morvak
