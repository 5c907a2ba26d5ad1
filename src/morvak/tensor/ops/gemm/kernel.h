#pragma once

// The product kernels, written once over a vector type V and compiled by each
// kernel_*.cpp for its own instruction set. Everything here has internal
// linkage and calls nothing inline from other headers, so the linker can never
// hand a copy built for a wider instruction set to code running on a CPU
// without it.

#include <cstddef>

#include "morvak/tensor/ops/gemm/problem.h"

namespace oxa::morvak::kernels {
namespace {

// Floats of the packing buffer: 16 KiB of stack, well inside L1.
constexpr size_t kPackFloats = 4096;

template <class V>
constexpr size_t kLanes = sizeof(V) / sizeof(float);

template <class V>
inline V broadcast(float s) {
  V v = {};
  for (size_t i = 0; i < kLanes<V>; ++i) v[i] = s;
  return v;
}

inline ptrdiff_t at(size_t index, ptrdiff_t stride) {
  return static_cast<ptrdiff_t>(index) * stride;
}

// An R × (NV·lanes) block of c over k in [0, kc): b has unit column stride and
// NV·lanes readable columns; only the first `cols` columns of c are stored.
// With `accumulate` the sums continue from the values in c, which keeps the
// chain over k identical when k is split into chunks.
template <class V, size_t R, size_t NV>
inline void tile(const float* a, ptrdiff_t a_rs, ptrdiff_t a_cs, const float* b, ptrdiff_t b_rs,
                 size_t kc, float* c, ptrdiff_t c_rs, ptrdiff_t c_cs, size_t cols,
                 bool accumulate) {
  constexpr size_t L = kLanes<V>;
  constexpr size_t W = NV * L;
  V acc[R][NV];
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < NV; ++j) acc[r][j] = V{};
  }
  if (accumulate) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t col = 0; col < cols; ++col) {
        acc[r][col / L][col % L] = c[at(r, c_rs) + at(col, c_cs)];
      }
    }
  }
  for (size_t k = 0; k < kc; ++k) {
    const float* row = b + at(k, b_rs);
    V bv[NV];
    for (size_t j = 0; j < NV; ++j) __builtin_memcpy(&bv[j], row + j * L, sizeof(V));
    for (size_t r = 0; r < R; ++r) {
      const V av = broadcast<V>(a[at(r, a_rs) + at(k, a_cs)]);
      for (size_t j = 0; j < NV; ++j) acc[r][j] += av * bv[j];
    }
  }
  if (cols == W && c_cs == 1) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < NV; ++j)
        __builtin_memcpy(c + at(r, c_rs) + j * L, &acc[r][j], sizeof(V));
    }
    return;
  }
  for (size_t r = 0; r < R; ++r) {
    for (size_t col = 0; col < cols; ++col)
      c[at(r, c_rs) + at(col, c_cs)] = acc[r][col / L][col % L];
  }
}

// The tile for the `rows` (1 … R) rows left at the bottom of c.
template <class V, size_t R, size_t NV>
inline void tile_rows(size_t rows, const float* a, ptrdiff_t a_rs, ptrdiff_t a_cs, const float* b,
                      ptrdiff_t b_rs, size_t kc, float* c, ptrdiff_t c_rs, ptrdiff_t c_cs,
                      size_t cols, bool accumulate) {
  if constexpr (R > 1) {
    if (rows < R) {
      tile_rows<V, R - 1, NV>(rows, a, a_rs, a_cs, b, b_rs, kc, c, c_rs, c_cs, cols, accumulate);
      return;
    }
  }
  tile<V, R, NV>(a, a_rs, a_cs, b, b_rs, kc, c, c_rs, c_cs, cols, accumulate);
}

// Columns [n_begin, n_end), a multiple of the tile width, read straight from
// b (unit column stride), the whole of k at once.
template <class V, size_t MR, size_t NV>
void direct(const Problem& p, size_t n_begin, size_t n_end) {
  constexpr size_t W = NV * kLanes<V>;
  for (size_t n0 = n_begin; n0 < n_end; n0 += W) {
    for (size_t m0 = 0; m0 < p.m; m0 += MR) {
      tile_rows<V, MR, NV>(p.m - m0 < MR ? p.m - m0 : MR, p.a + at(m0, p.a_rs), p.a_rs, p.a_cs,
                           p.b + n0, p.b_rs, p.k, p.c + at(m0, p.c_rs) + at(n0, p.c_cs), p.c_rs,
                           p.c_cs, W, false);
    }
  }
}

// Columns [n_begin, N) through a zero-padded copy of b, one tile width and one
// chunk of k at a time: for b without unit column stride, and for the last
// columns that do not fill a tile.
template <class V, size_t MR, size_t NV>
void packed(const Problem& p, size_t n_begin) {
  constexpr size_t W = NV * kLanes<V>;
  constexpr size_t kc_max = kPackFloats / W;
  alignas(64) float panel[kPackFloats];
  for (size_t n0 = n_begin; n0 < p.n; n0 += W) {
    const size_t cols = p.n - n0 < W ? p.n - n0 : W;
    for (size_t k0 = 0; k0 < p.k; k0 += kc_max) {
      const size_t kc = p.k - k0 < kc_max ? p.k - k0 : kc_max;
      for (size_t k = 0; k < kc; ++k) {
        const float* row = p.b + at(k0 + k, p.b_rs) + at(n0, p.b_cs);
        for (size_t j = 0; j < W; ++j) panel[k * W + j] = j < cols ? row[at(j, p.b_cs)] : 0.0f;
      }
      for (size_t m0 = 0; m0 < p.m; m0 += MR) {
        tile_rows<V, MR, NV>(p.m - m0 < MR ? p.m - m0 : MR, p.a + at(m0, p.a_rs) + at(k0, p.a_cs),
                             p.a_rs, p.a_cs, panel, W, kc, p.c + at(m0, p.c_rs) + at(n0, p.c_cs),
                             p.c_rs, p.c_cs, cols, k0 > 0);
      }
    }
  }
}

template <class V, size_t MR, size_t NV>
void run_tiles(const Problem& p) {
  if (p.b_cs != 1) {
    packed<V, MR, NV>(p, 0);
    return;
  }
  constexpr size_t W = NV * kLanes<V>;
  constexpr size_t L = kLanes<V>;
  const size_t wide_end = p.n / W * W;
  const size_t vector_end = p.n / L * L;
  direct<V, MR, NV>(p, 0, wide_end);
  direct<V, MR, 1>(p, wide_end, vector_end);
  if (vector_end < p.n) packed<V, MR, 1>(p, vector_end);
}

// MR × NV vectors per tile for matrices, 1 × NV1 for a single row, which
// needs that many independent sums to keep the multiply-add units busy.
template <class V, size_t MR, size_t NV, size_t NV1>
void run(const Problem& p) {
  if (p.m == 1) {
    run_tiles<V, 1, NV1>(p);
  } else {
    run_tiles<V, MR, NV>(p);
  }
}

}  // namespace
}  // namespace oxa::morvak::kernels
