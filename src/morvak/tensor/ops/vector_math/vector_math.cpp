#include "morvak/tensor/ops/vector_math/vector_math.h"

#include "morvak/tensor/ops/gemm/gemm.h"
#include "morvak/tensor/ops/vector_math/passes.h"

namespace oxa::morvak {
namespace {

// The passes are built for the matrix kernels' instruction sets and need
// nothing more of the CPU than they do.
const vector_kernels::Passes& widest_passes() {
  switch (best_gemm_isa()) {
    case GemmIsa::Avx512:
      return vector_kernels::avx512_passes();
    case GemmIsa::Avx2:
      return vector_kernels::avx2_passes();
    case GemmIsa::Generic:
      break;
  }
  return vector_kernels::generic_passes();
}

// Chosen once: some passes run on one short channel plane at a time.
const vector_kernels::Passes& passes() {
  static const vector_kernels::Passes& table = widest_passes();
  return table;
}

}  // namespace

void sigmoid_in_place(float* x, size_t n) { passes().sigmoid(x, n); }
void silu_in_place(float* x, size_t n) { passes().silu(x, n); }
void tanh_in_place(float* x, size_t n) { passes().tanh(x, n); }

void scale_shift_in_place(float* x, size_t n, float scale, float shift) {
  passes().scale_shift(x, n, scale, shift);
}

void gru_gates(const float* gi, const float* gh, float* h, size_t hidden) {
  passes().gru_gates(gi, gh, h, hidden);
}

}  // namespace oxa::morvak
