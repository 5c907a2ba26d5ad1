#include <immintrin.h>

#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Built with -mavx512f -mfma: 32 registers of 16 floats; 6 × 4 sums plus 4
// rows of b and a broadcast.
typedef float Avx512 __attribute__((vector_size(64)));

namespace {

template <>
inline Avx512 madd(Avx512 acc, Avx512 a, Avx512 b) {
  return _mm512_fmadd_ps(a, b, acc);
}

}  // namespace

void run_avx512(const Problem& p) { run<Avx512, 6, 4>(p); }

}  // namespace oxa::morvak::kernels
