#include "morvak/tensor/ops/gemm/kernel.h"

namespace oxa::morvak::kernels {

// Baseline x86-64: 16 SSE registers of 4 floats, separate multiply and add.
typedef float Sse __attribute__((vector_size(16)));

namespace {

template <>
inline Sse madd(Sse acc, Sse a, Sse b) {
  return acc + a * b;
}

}  // namespace

void run_generic(const Problem& p) { run<Sse, 4, 2>(p); }

}  // namespace oxa::morvak::kernels
