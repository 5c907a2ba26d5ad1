#pragma once

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// a[i] += b[i] in row-major order of the padded shape; same sizes required.
void add_assign(Tensor& a, const Tensor& b);

// Element-wise product with broadcasting, in a new contiguous tensor from
// `arena`: on each padded axis the result has the larger of the two sizes, and
// an operand of size 1 there is repeated along it. Any other size mismatch is
// an invariant violation. The result has the larger of the two ranks.
Tensor mul(const Tensor& a, const Tensor& b, Arena arena);

// Every element multiplied by (divided by) s, in place.
void mul_scalar(Tensor& t, float s);
void div_scalar(Tensor& t, float s);

}  // namespace oxa::morvak
