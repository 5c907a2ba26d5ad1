#pragma once

#include <cstddef>

namespace oxa::morvak::vector_kernels {

// The passes of vector_math.h on one instruction set.
struct Passes {
  void (*sigmoid)(float* x, size_t n);
  void (*silu)(float* x, size_t n);
  void (*tanh)(float* x, size_t n);
  void (*scale_shift)(float* x, size_t n, float scale, float shift);
  void (*gru_gates)(const float* gi, const float* gh, float* h, size_t hidden);
};

// One table per instruction set, each in its own translation unit compiled
// for that set; use only those the CPU supports.
const Passes& generic_passes();
const Passes& avx2_passes();
const Passes& avx512_passes();

}  // namespace oxa::morvak::vector_kernels
