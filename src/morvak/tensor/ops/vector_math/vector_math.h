#pragma once

#include <cstddef>

namespace oxa::morvak {

// Element-wise passes over n contiguous floats, in place, on the widest
// instruction set the CPU runs:
//   sigmoid  x ← 1 / (e^(−x) + 1)
//   silu     x ← x · (1 / (e^(−x) + 1))
//   tanh     x ← tanh(x)
//   scale_shift  x ← x · scale + shift (the product rounded, then the sum)
// The formulas are evaluated operation for operation as written: whole
// vectors of the widest width, then at most one of each narrower width, with
// the C library's vector exponential and hyperbolic tangent (libmvec), and
// the last elements (fewer than 4) with the scalar expf and tanhf. libmvec
// keeps within a few ULP where the scalar functions keep within one, so a
// result may differ from the scalar formula's by that much and may depend on
// where its element falls.
void sigmoid_in_place(float* x, size_t n);
void silu_in_place(float* x, size_t n);
void tanh_in_place(float* x, size_t n);
void scale_shift_in_place(float* x, size_t n, float scale, float shift);

// One row of a GRU cell of hidden size H, with the same vector functions: gi
// and gh are the input and hidden products (3H values each, blocks r, z, n)
// with their biases already added, and h (H values) is advanced in place:
//   r = σ(gh_r + gi_r),  z = σ(gi_z + gh_z),  n = tanh(r · gh_n + gi_n),
//   h ← z · h + (1 − z) · n.
void gru_gates(const float* gi, const float* gh, float* h, size_t hidden);

}  // namespace oxa::morvak
