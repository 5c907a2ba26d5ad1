#pragma once

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// dst[m, n] = Σ_k lhs[m, k] · rhs[k, n], overwriting dst. Each operand is read
// as the matrix of its first two logical axes (further axes are ignored, at
// index 0); any strides. Ranks below 2, sizes that do not chain, a read-only
// dst and elements beyond an operand's data are invariant violations. The
// product runs on the calling thread and allocates nothing; see gemm.h for how
// each element is summed.
void matmul(const Tensor& lhs, const Tensor& rhs, Tensor& dst);

}  // namespace oxa::morvak
