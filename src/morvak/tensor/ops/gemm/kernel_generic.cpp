#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Baseline x86-64: 16 SSE registers of 4 floats, separate multiply and add.
typedef float Sse __attribute__((vector_size(16)));

namespace {

template <>
inline Sse madd(Sse acc, Sse a, Sse b) {
  return acc + a * b;
}

template <>
inline Sse load_first(const float* p, size_t count) {
  Sse v{};
  for (size_t i = 0; i < count; ++i) v[i] = p[i];
  return v;
}

template <>
inline void store_first(float* p, Sse v, size_t count) {
  for (size_t i = 0; i < count; ++i) p[i] = v[i];
}

}  // namespace

void run_generic(const Problem& p) { run<Sse, Shape<6, 1, 1>, Shape<4, 2, 1>>(p); }

}  // namespace oxa::morvak::kernels
