#include "morvak/tensor/ops/vector_math/kernel.h"

// Built with -mavx2: 8 floats a vector.
typedef float Avx2 __attribute__((vector_size(32)));

extern "C" Avx2 _ZGVdN8v_expf(Avx2 x);
extern "C" Avx2 _ZGVdN8v_tanhf(Avx2 x);

namespace oxa::morvak::vector_kernels {
namespace {

template <>
inline Avx2 exp_of(Avx2 x) {
  return _ZGVdN8v_expf(x);
}

template <>
inline Avx2 tanh_of(Avx2 x) {
  return _ZGVdN8v_tanhf(x);
}

}  // namespace

const Passes& avx2_passes() { return kPasses<Avx2>; }

}  // namespace oxa::morvak::vector_kernels
