#include "morvak/tensor/ops/gemm/gemm.h"

#include "base/invariant.h"
#include "morvak/tensor/ops/gemm/problem.h"

namespace oxa::morvak {
namespace {

ptrdiff_t at(size_t index, ptrdiff_t stride) { return static_cast<ptrdiff_t>(index) * stride; }

// A single row or column can take any stride; making it unit lets the
// kernels read b and write c straight. Nothing else is rewritten: the
// kernels' tiles, and so their sums, follow the columns as given, and any
// other layout of b is packed.
void normalize(kernels::Problem& p) {
  if (p.m == 1) p.a_rs = p.c_rs = 1;
  if (p.n == 1) p.b_cs = p.c_cs = 1;
}

void run(const kernels::Problem& p, GemmIsa isa) {
  switch (isa) {
    case GemmIsa::Avx512:
      kernels::run_avx512(p);
      return;
    case GemmIsa::Avx2:
      kernels::run_avx2(p);
      return;
    case GemmIsa::Generic:
      kernels::run_generic(p);
      return;
  }
}

}  // namespace

bool gemm_isa_supported(GemmIsa isa) {
  switch (isa) {
    case GemmIsa::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
    case GemmIsa::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case GemmIsa::Generic:
      return true;
  }
  return false;
}

GemmIsa best_gemm_isa() {
  if (gemm_isa_supported(GemmIsa::Avx512)) return GemmIsa::Avx512;
  if (gemm_isa_supported(GemmIsa::Avx2)) return GemmIsa::Avx2;
  return GemmIsa::Generic;
}

void gemm(const Matrix& dst, const ConstMatrix& lhs, const ConstMatrix& rhs) {
  gemm(dst, lhs, rhs, best_gemm_isa());
}

void gemm(const Matrix& dst, const ConstMatrix& lhs, const ConstMatrix& rhs, GemmIsa isa) {
  OXA_INVARIANT(lhs.cols == rhs.rows && dst.rows == lhs.rows && dst.cols == rhs.cols,
                "matmul sizes do not match: [%zu, %zu] · [%zu, %zu] into [%zu, %zu]", lhs.rows,
                lhs.cols, rhs.rows, rhs.cols, dst.rows, dst.cols);
  if (dst.rows == 0 || dst.cols == 0) return;
  if (lhs.cols == 0) {
    for (size_t i = 0; i < dst.rows; ++i) {
      for (size_t j = 0; j < dst.cols; ++j) {
        dst.data[at(i, dst.row_stride) + at(j, dst.col_stride)] = 0.0f;
      }
    }
    return;
  }
  kernels::Problem p{.m = dst.rows,
                     .n = dst.cols,
                     .k = lhs.cols,
                     .a = lhs.data,
                     .a_rs = lhs.row_stride,
                     .a_cs = lhs.col_stride,
                     .b = rhs.data,
                     .b_rs = rhs.row_stride,
                     .b_cs = rhs.col_stride,
                     .c = dst.data,
                     .c_rs = dst.row_stride,
                     .c_cs = dst.col_stride};
  normalize(p);
  run(p, isa);
}

}  // namespace oxa::morvak
