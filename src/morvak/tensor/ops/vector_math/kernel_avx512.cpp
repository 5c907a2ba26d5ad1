// Built with -mavx512f: vectors of 16, 8 and 4 floats.
#include "morvak/tensor/ops/vector_math/kernel.h"

namespace oxa::morvak::vector_kernels {

const Passes& avx512_passes() { return kPasses<Avx512, Avx2, Sse>; }

}  // namespace oxa::morvak::vector_kernels
