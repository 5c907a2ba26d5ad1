#include "morvak/tensor/ops/vector_math/kernel.h"

// Built with -mavx512f: 16 floats a vector.
typedef float Avx512 __attribute__((vector_size(64)));

extern "C" Avx512 _ZGVeN16v_expf(Avx512 x);
extern "C" Avx512 _ZGVeN16v_tanhf(Avx512 x);

namespace oxa::morvak::vector_kernels {
namespace {

template <>
inline Avx512 exp_of(Avx512 x) {
  return _ZGVeN16v_expf(x);
}

template <>
inline Avx512 tanh_of(Avx512 x) {
  return _ZGVeN16v_tanhf(x);
}

}  // namespace

const Passes& avx512_passes() { return kPasses<Avx512>; }

}  // namespace oxa::morvak::vector_kernels
