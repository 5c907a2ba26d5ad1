#include "morvak/tensor/ops/vector_math/kernel.h"

// Baseline x86-64: 4 floats a vector.
typedef float Sse __attribute__((vector_size(16)));

extern "C" Sse _ZGVbN4v_expf(Sse x);
extern "C" Sse _ZGVbN4v_tanhf(Sse x);

namespace oxa::morvak::vector_kernels {
namespace {

template <>
inline Sse exp_of(Sse x) {
  return _ZGVbN4v_expf(x);
}

template <>
inline Sse tanh_of(Sse x) {
  return _ZGVbN4v_tanhf(x);
}

}  // namespace

const Passes& generic_passes() { return kPasses<Sse>; }

}  // namespace oxa::morvak::vector_kernels
