#pragma once

// The product kernels, written once over a vector type V and compiled by each
// kernel_*.cpp for its own instruction set. Everything here has internal
// linkage and calls nothing inline from other headers but the always-inlined
// intrinsics, so the linker can never hand a copy built for a wider
// instruction set to code running on a CPU without it.
//
// Summation order. Columns are cut into tiles by N alone: wide tiles while they
// fit, then at most one of each narrower kind, the last one possibly partial.
// Every element of a tile is summed over k = 0 … K − 1 in order, split into S
// interleaved chains (chain s takes k ≡ s mod S) that are added pairwise at
// the end; S is fixed per tile kind, and is 1 for every kind of a matrix with
// several rows. Packing, chunking of k and the strides never change this
// order, so the result depends only on M = 1 or not, N, K and the instruction
// set.

#include <cstddef>

#include "morvak/tensor/ops/gemm/problem.h"

namespace oxa::morvak::kernels {
namespace {

// Floats of the packing buffer: 16 KiB of stack, well inside L1.
constexpr size_t kPackFloats = 4096;

template <class V>
constexpr size_t kLanes = sizeof(V) / sizeof(float);

// s in every lane; s − 0 is s exactly (−0 and NaN included) and compiles to
// one broadcast.
template <class V>
inline V broadcast(float s) {
  return s - V{};
}

// Unaligned vector access. Going through a local keeps each access a single
// vector load or store; copying straight into an array of vectors lets the
// compiler merge the copies into a byte loop.
template <class V>
inline V load(const float* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline void store(float* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// acc + a·b in every lane. Each kernel_*.cpp defines it for its vector type:
// one fused operation where the instruction set has it, otherwise a multiply
// then an add. Spelling it out keeps every sum the same whatever the compiler
// decides about contracting a multiply and an add.
template <class V>
V madd(V acc, V a, V b);

inline ptrdiff_t at(size_t index, ptrdiff_t stride) {
  return static_cast<ptrdiff_t>(index) * stride;
}

inline size_t smaller(size_t x, size_t y) { return x < y ? x : y; }

// One tile's share of the problem: rows of a and c, a chunk [k0, k0 + kc) of
// k, and W columns of b read with unit column stride, of which columns
// [skip, skip + cols) are stored into c.
struct Block {
  const float* a = nullptr;  // row 0, column k0
  ptrdiff_t a_rs = 0, a_cs = 0;
  const float* b = nullptr;  // row k0
  ptrdiff_t b_rs = 0;
  size_t kc = 0;
  float* c = nullptr;
  ptrdiff_t c_rs = 0, c_cs = 0;
  size_t cols = 0;
  size_t skip = 0;                 // columns at the start of the tile that are not stored
  bool first = true, last = true;  // first and last chunk of k
  // Chains > 1: the chains' sums between chunks, [S][W] floats.
  float* carry = nullptr;
};

// An R × (NV·lanes) tile of c with S chains per element. With one chain the
// sum between chunks of k lives in c itself; with several (single rows only)
// it lives in block.carry and c is written after the last chunk.
template <class V, size_t R, size_t NV, size_t S>
inline void tile(const Block& block) {
  static_assert(S == 1 || R == 1, "several chains only for a single row");
  constexpr size_t L = kLanes<V>;
  constexpr size_t W = NV * L;
  V acc[S][R][NV];
  // Partial tiles go through `edge`, so that acc is only ever indexed whole
  // and stays in registers.
  alignas(64) float edge[R][W];
  for (size_t s = 0; s < S; ++s) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < NV; ++j) acc[s][r][j] = V{};
    }
  }
  if (!block.first && S > 1) {
    for (size_t s = 0; s < S; ++s) {
      for (size_t j = 0; j < NV; ++j) acc[s][0][j] = load<V>(block.carry + s * W + j * L);
    }
  } else if (!block.first && block.cols == W && block.c_cs == 1) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < NV; ++j) {
        acc[0][r][j] = load<V>(block.c + at(r, block.c_rs) + j * L);
      }
    }
  } else if (!block.first) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t col = 0; col < W; ++col) {
        edge[r][col] = col < block.cols ? block.c[at(r, block.c_rs) + at(col, block.c_cs)] : 0.0f;
      }
      for (size_t j = 0; j < NV; ++j) acc[0][r][j] = load<V>(&edge[r][j * L]);
    }
  }
  // One step of chain s at row k of the chunk.
  const auto step = [&](size_t k, V(&sums)[R][NV]) {
    const float* row = block.b + at(k, block.b_rs);
    V bv[NV];
    for (size_t j = 0; j < NV; ++j) bv[j] = load<V>(row + j * L);
    for (size_t r = 0; r < R; ++r) {
      const V av = broadcast<V>(block.a[at(r, block.a_rs) + at(k, block.a_cs)]);
      for (size_t j = 0; j < NV; ++j) sums[r][j] = madd(sums[r][j], av, bv[j]);
    }
  };
  // kc is a multiple of S except in the last chunk, so chain s always takes
  // k ≡ s mod S. Both loops over s are unrolled, which keeps every chain in
  // registers.
  size_t k0 = 0;
  for (; k0 + S <= block.kc; k0 += S) {
#pragma GCC unroll 8
    for (size_t s = 0; s < S; ++s) step(k0 + s, acc[s]);
  }
#pragma GCC unroll 8
  for (size_t s = 0; s < S; ++s) {
    if (k0 + s < block.kc) step(k0 + s, acc[s]);
  }
  if (!block.last) {
    if constexpr (S > 1) {
      for (size_t s = 0; s < S; ++s) {
        for (size_t j = 0; j < NV; ++j) store(block.carry + s * W + j * L, acc[s][0][j]);
      }
      return;
    }
  }
  // Chains added pairwise: (0 + 1) + (2 + 3), and so on. Each level is its
  // own loop so that every index is a constant and acc stays in registers.
  static_assert(S == 1 || S == 2 || S == 4 || S == 8);
  for (size_t s = 0; s + 1 < S; s += 2) {
    for (size_t j = 0; j < NV; ++j) acc[s][0][j] += acc[s + 1][0][j];
  }
  for (size_t s = 0; s + 2 < S; s += 4) {
    for (size_t j = 0; j < NV; ++j) acc[s][0][j] += acc[s + 2][0][j];
  }
  for (size_t s = 0; s + 4 < S; s += 8) {
    for (size_t j = 0; j < NV; ++j) acc[s][0][j] += acc[s + 4][0][j];
  }
  if (block.cols == W && block.c_cs == 1) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < NV; ++j) {
        store(block.c + at(r, block.c_rs) + j * L, acc[0][r][j]);
      }
    }
    return;
  }
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < NV; ++j) store(&edge[r][j * L], acc[0][r][j]);
    for (size_t col = block.skip; col < block.skip + block.cols; ++col) {
      block.c[at(r, block.c_rs) + at(col, block.c_cs)] = edge[r][col];
    }
  }
}

// The tile for the `rows` (1 … R) rows left at the bottom of c.
template <class V, size_t R, size_t NV, size_t S>
inline void tile_rows(size_t rows, const Block& block) {
  if constexpr (R > 1) {
    if (rows < R) {
      tile_rows<V, R - 1, NV, S>(rows, block);
      return;
    }
  }
  tile<V, R, NV, S>(block);
}

// How one kind of tile is shaped: MR rows, NV vectors of columns, S chains.
template <size_t MR_, size_t NV_, size_t S_>
struct Shape {
  static constexpr size_t MR = MR_, NV = NV_, S = S_;
};

// Rows [m0, m0 + rows) of c in blocks of at most MR rows, as even as possible,
// so that no block is left with a few rows and few independent sums.
template <class V, class T>
void row_blocks(const Problem& p, Block& block, size_t n0, size_t k0) {
  const size_t count = p.m <= T::MR ? 1 : (p.m + T::MR - 1) / T::MR;
  const size_t base = count == 1 ? p.m : p.m / count;
  const size_t taller = count == 1 ? 0 : p.m % count;
  for (size_t i = 0, m0 = 0; i < count; ++i) {
    const size_t rows = base + (i < taller ? 1 : 0);
    block.a = p.a + at(m0, p.a_rs) + at(k0, p.a_cs);
    block.c = p.c + at(m0, p.c_rs) + at(n0, p.c_cs);
    tile_rows<V, T::MR, T::NV, T::S>(rows, block);
    m0 += rows;
  }
}

// The columns [n0, n0 + cols) of c, cols ≤ W, all rows: straight from b when
// its columns are unit-stride and fill the tile, otherwise through a
// zero-padded copy of b made one chunk of k at a time. A last partial vector
// of a b with unit column stride is read straight too, as the vector ending
// at column N, and only its new columns are stored.
template <class V, class T>
void column_tile(const Problem& p, size_t n0, size_t cols) {
  constexpr size_t W = T::NV * kLanes<V>;
  constexpr size_t kc_max = kPackFloats / W;
  static_assert(kc_max % T::S == 0, "chunks of k must keep the chains aligned");
  Block block{.a_rs = p.a_rs, .a_cs = p.a_cs, .c_rs = p.c_rs, .c_cs = p.c_cs, .cols = cols};
  if (p.b_cs == 1 && (cols == W || (T::NV == 1 && p.n >= W))) {
    block.skip = W - cols;
    block.b = p.b + (n0 - block.skip);
    block.b_rs = p.b_rs;
    block.kc = p.k;
    row_blocks<V, T>(p, block, n0 - block.skip, 0);
    return;
  }
  alignas(64) float panel[kPackFloats];
  alignas(64) float carry[T::S * W] = {};
  block.carry = carry;
  block.b = panel;
  block.b_rs = W;
  for (size_t k0 = 0; k0 < p.k; k0 += kc_max) {
    const size_t kc = smaller(kc_max, p.k - k0);
    if (cols < W) __builtin_memset(panel, 0, kc * W * sizeof(float));
    // Read b along its shorter stride: a b stored [N, K] is read column by
    // column.
    const float* origin = p.b + at(k0, p.b_rs) + at(n0, p.b_cs);
    if ((p.b_rs < 0 ? -p.b_rs : p.b_rs) < (p.b_cs < 0 ? -p.b_cs : p.b_cs)) {
      for (size_t j = 0; j < cols; ++j) {
        const float* column = origin + at(j, p.b_cs);
        for (size_t k = 0; k < kc; ++k) panel[k * W + j] = column[at(k, p.b_rs)];
      }
    } else {
      for (size_t k = 0; k < kc; ++k) {
        const float* row = origin + at(k, p.b_rs);
        for (size_t j = 0; j < cols; ++j) panel[k * W + j] = row[at(j, p.b_cs)];
      }
    }
    block.kc = kc;
    block.first = k0 == 0;
    block.last = k0 + kc == p.k;
    row_blocks<V, T>(p, block, n0, k0);
  }
}

// Rows k0 … k0 + Rows − 1 of b into the sums of a single row of c over
// columns [n0, n_end) (whole vectors, unit column stride), which start from 0
// when `first`.
template <class V, size_t Rows>
inline void stream_pass(const Problem& p, size_t k0, size_t n0, size_t n_end, bool first) {
  constexpr size_t L = kLanes<V>;
  V x[Rows];
  const float* rows[Rows];
  for (size_t i = 0; i < Rows; ++i) {
    x[i] = broadcast<V>(p.a[at(k0 + i, p.a_cs)]);
    rows[i] = p.b + at(k0 + i, p.b_rs);
  }
  for (size_t n = n0; n < n_end; n += L) {
    V acc = first ? V{} : load<V>(p.c + n);
    for (size_t i = 0; i < Rows; ++i) acc = madd(acc, x[i], load<V>(rows[i] + n));
    store(p.c + n, acc);
  }
}

// The last pass, over the `left` (0 … Rows) rows of b still to come.
template <class V, size_t Rows>
inline void stream_last(const Problem& p, size_t k0, size_t n0, size_t n_end, size_t left) {
  if constexpr (Rows > 0) {
    if (left < Rows) {
      stream_last<V, Rows - 1>(p, k0, n0, n_end, left);
      return;
    }
    stream_pass<V, Rows>(p, k0, n0, n_end, k0 == 0);
  }
}

// A single row over whole wide tiles [n0, n_end) with c of unit column stride:
// b is read row after row, a few rows per pass, c holding the sums between
// passes. Each element is still one chain over k in order, exactly as in the
// wide tile, but b streams through the cache in address order.
template <class V>
void stream_rows(const Problem& p, size_t n0, size_t n_end) {
  constexpr size_t kRows = 8;
  size_t k0 = 0;
  for (; k0 + kRows <= p.k; k0 += kRows) stream_pass<V, kRows>(p, k0, n0, n_end, k0 == 0);
  stream_last<V, kRows - 1>(p, k0, n0, n_end, p.k - k0);
}

// Whole tiles of kind T over columns [n0, n_end), read straight from b, one
// band of k at a time across all of them: b is then read a band of rows at a
// time, and each tile's share of the band stays in cache while the row blocks
// go over it. The sums continue from c between bands, so T has one chain.
template <class V, class T>
void direct_tiles(const Problem& p, size_t n0, size_t n_end) {
  static_assert(T::S == 1, "bands keep their sums in c");
  if constexpr (T::MR == 1) {
    if (p.c_cs == 1) {
      stream_rows<V>(p, n0, n_end);
      return;
    }
  }
  constexpr size_t W = T::NV * kLanes<V>;
  constexpr size_t kBand = 64;
  Block block{
      .a_rs = p.a_rs, .a_cs = p.a_cs, .b_rs = p.b_rs, .c_rs = p.c_rs, .c_cs = p.c_cs, .cols = W};
  for (size_t k0 = 0; k0 < p.k; k0 += kBand) {
    block.kc = smaller(kBand, p.k - k0);
    block.first = k0 == 0;
    block.last = k0 + block.kc == p.k;
    for (size_t n = n0; n < n_end; n += W) {
      block.b = p.b + at(k0, p.b_rs) + n;
      row_blocks<V, T>(p, block, n, k0);
    }
  }
}

// Tiles of the first kind while they fit, then the narrower kinds; the last
// kind, one vector wide, takes what is left, the partial last vector included.
template <class V, class T, class... Narrower>
void column_tiles(const Problem& p, size_t n0) {
  constexpr size_t W = T::NV * kLanes<V>;
  if constexpr (T::S == 1) {
    if (p.b_cs == 1) {
      const size_t end = n0 + (p.n - n0) / W * W;
      if (end > n0) direct_tiles<V, T>(p, n0, end);
      n0 = end;
    }
  }
  for (; n0 + W <= p.n; n0 += W) column_tile<V, T>(p, n0, W);
  if constexpr (sizeof...(Narrower) == 0) {
    if (n0 < p.n) column_tile<V, T>(p, n0, p.n - n0);
  } else {
    column_tiles<V, Narrower...>(p, n0);
  }
}

// A single row needs eight independent sums per tile to keep the multiply-add
// units busy: eight vectors of one chain, down to one vector of eight chains.
// Matrices get them from their rows: MR × NV sums per wide tile, fewer in the
// narrower ones, whose one-vector tiles take two more rows. MR is kept near
// what the address registers can hold.
template <class V, size_t MR, size_t NV>
void run(const Problem& p) {
  static_assert(NV == 4 || NV == 2);
  if (p.m == 1) {
    column_tiles<V, Shape<1, 8, 1>, Shape<1, 4, 2>, Shape<1, 2, 4>, Shape<1, 1, 8>>(p, 0);
  } else if constexpr (NV == 4) {
    column_tiles<V, Shape<MR, 4, 1>, Shape<MR, 2, 1>, Shape<MR + 2, 1, 1>>(p, 0);
  } else {
    column_tiles<V, Shape<MR, 2, 1>, Shape<MR + 2, 1, 1>>(p, 0);
  }
}

}  // namespace
}  // namespace oxa::morvak::kernels
