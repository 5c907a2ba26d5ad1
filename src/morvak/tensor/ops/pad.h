#pragma once

#include <array>
#include <cstddef>

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Zero padding of the last two logical axes (time, then frequency, of
// [batch, channels, time, frequency]): pads = [f_before, f_after, t_before,
// t_after]. The result, a new contiguous tensor from `arena` with t's rank (2
// to 4), is zero except for a copy of t at offset (t_before, f_before).
Tensor pad(const Tensor& t, const std::array<size_t, 4>& pads, Arena arena);

}  // namespace oxa::morvak
