#include <immintrin.h>

#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Built with -mavx512f -mfma: 32 registers of 16 floats.
typedef float Avx512 __attribute__((vector_size(64)));

namespace {

template <>
inline Avx512 madd(Avx512 acc, Avx512 a, Avx512 b) {
  return _mm512_fmadd_ps(a, b, acc);
}

__mmask16 first_lanes(size_t count) { return static_cast<__mmask16>((1u << count) - 1); }

template <>
inline Avx512 load_first(const float* p, size_t count) {
  return _mm512_maskz_loadu_ps(first_lanes(count), p);
}

template <>
inline void store_first(float* p, Avx512 v, size_t count) {
  _mm512_mask_storeu_ps(p, first_lanes(count), v);
}

}  // namespace

// Matrix tiles of up to 27 sums plus up to 4 rows of b and a broadcast.
void run_avx512(const Problem& p) {
  run<Avx512, Shape<12, 1, 1>, Shape<12, 2, 1>, Shape<9, 3, 1>, Shape<6, 4, 1>>(p);
}

}  // namespace oxa::morvak::kernels
