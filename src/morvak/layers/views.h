#pragma once

#include <cstddef>

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Reinterpretations that keep a tensor's elements and strides.

// The last two axes of t as a rank-2 view, the form the matrix product reads.
// Every leading axis must have size 1 (an invariant violation otherwise).
Tensor matrix_view(Tensor t);

// t with `ndim` logical axes over the same padded sizes: [C, T, F] becomes
// [1, C, T, F] and back. Dropped leading axes must have size 1.
Tensor with_rank(Tensor t, size_t ndim);

}  // namespace oxa::morvak
