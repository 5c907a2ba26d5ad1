#include <immintrin.h>

#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Built with -mavx2 -mfma: 16 registers of 8 floats.
typedef float Avx __attribute__((vector_size(32)));

namespace {

template <>
inline Avx madd(Avx acc, Avx a, Avx b) {
  return _mm256_fmadd_ps(a, b, acc);
}

__m256i first_lanes(size_t count) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

template <>
inline Avx load_first(const float* p, size_t count) {
  return _mm256_maskload_ps(p, first_lanes(count));
}

template <>
inline void store_first(float* p, Avx v, size_t count) {
  _mm256_maskstore_ps(p, first_lanes(count), v);
}

}  // namespace

// Matrix tiles of up to 12 sums plus up to 3 rows of b and a broadcast.
void run_avx2(const Problem& p) { run<Avx, Shape<12, 1, 1>, Shape<6, 2, 1>, Shape<4, 3, 1>>(p); }

}  // namespace oxa::morvak::kernels
