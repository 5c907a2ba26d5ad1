#include <immintrin.h>

#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Built with -mavx2 -mfma: 16 registers of 8 floats; 6 × 2 sums plus 2 rows of
// b and a broadcast.
typedef float Avx __attribute__((vector_size(32)));

namespace {

template <>
inline Avx madd(Avx acc, Avx a, Avx b) {
  return _mm256_fmadd_ps(a, b, acc);
}

}  // namespace

void run_avx2(const Problem& p) { run<Avx, 6, 2>(p); }

}  // namespace oxa::morvak::kernels
