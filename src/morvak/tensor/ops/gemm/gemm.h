#pragma once

#include <cstddef>

namespace oxa::morvak {

// A matrix over floats owned elsewhere: element (i, j) is
// data[i·row_stride + j·col_stride]. Strides may be negative or zero.
struct ConstMatrix {
  const float* data = nullptr;
  size_t rows = 0;
  size_t cols = 0;
  ptrdiff_t row_stride = 0;
  ptrdiff_t col_stride = 0;
};

struct Matrix {
  float* data = nullptr;
  size_t rows = 0;
  size_t cols = 0;
  ptrdiff_t row_stride = 0;
  ptrdiff_t col_stride = 0;
};

// The instruction sets the product is compiled for.
enum class GemmIsa { Generic, Avx2, Avx512 };

// The widest instruction set this CPU runs.
GemmIsa best_gemm_isa();
bool gemm_isa_supported(GemmIsa isa);

// dst = lhs · rhs, overwriting dst, on the calling thread; allocates nothing.
// lhs is M × K, rhs K × N, dst M × N (an invariant violation otherwise); every
// element the sizes and strides address must exist, and dst must not overlap
// lhs or rhs.
//
// Every dst element is the chain acc = acc + lhs[m, k]·rhs[k, n] over
// k = 0 … K − 1 from acc = 0, fused where the CPU has FMA; only a single-row
// product's narrower column tiles, and a matrix's last few columns when they
// are taken as dot products, split it into interleaved chains added at the
// end (see kernel.h). The result depends on the sizes and the instruction
// set, never on the strides or the storage order.
void gemm(const Matrix& dst, const ConstMatrix& lhs, const ConstMatrix& rhs);
// The same on a chosen instruction set, which must be supported.
void gemm(const Matrix& dst, const ConstMatrix& lhs, const ConstMatrix& rhs, GemmIsa isa);

}  // namespace oxa::morvak
