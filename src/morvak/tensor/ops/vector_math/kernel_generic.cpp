// Baseline x86-64: vectors of 4 floats.
#include "morvak/tensor/ops/vector_math/kernel.h"

namespace oxa::morvak::vector_kernels {

const Passes& generic_passes() { return kPasses<Sse>; }

}  // namespace oxa::morvak::vector_kernels
