#pragma once

#include <cstddef>

namespace oxa::morvak::kernels {

// c = a · b with a M × K, b K × N, c M × N, element (i, j) of each at
// x[i·rs + j·cs]. K > 0, M > 0, N > 0. The kernels read b fastest when
// b_cs is 1 and pack it otherwise.
struct Problem {
  size_t m, n, k;
  const float* a;
  ptrdiff_t a_rs, a_cs;
  const float* b;
  ptrdiff_t b_rs, b_cs;
  float* c;
  ptrdiff_t c_rs, c_cs;
};

// One entry point per instruction set, each in its own translation unit
// compiled for that set; call only those the CPU supports.
void run_generic(const Problem& p);
void run_avx2(const Problem& p);
void run_avx512(const Problem& p);

}  // namespace oxa::morvak::kernels
