// Built with -mavx2: vectors of 8 and 4 floats.
#include "morvak/tensor/ops/vector_math/kernel.h"

namespace oxa::morvak::vector_kernels {

const Passes& avx2_passes() { return kPasses<Avx2, Sse>; }

}  // namespace oxa::morvak::vector_kernels
