#pragma once

// The product kernels, written once over a vector type V and compiled by each
// kernel_*.cpp for its own instruction set. Everything here has internal
// linkage and calls nothing inline from other headers but the always-inlined
// intrinsics, so the linker can never hand a copy built for a wider
// instruction set to code running on a CPU without it.
//
// Summation order. Every element of a matrix with several rows is one chain
// acc = acc + a·b over k = 0 … K − 1 from acc = 0, however its tile is shaped,
// except in the columns of a partial last vector when they are taken as dot
// products (see `matrix`). There, and in a single row, the sum over k is split
// into S interleaved chains (chain s takes k ≡ s mod S) that are added
// pairwise at the end: S is the vector's lanes for a dot product, and fixed
// per tile kind for a single row, whose columns are cut into tiles by N alone:
// wide tiles while they fit, then at most one of each narrower kind, the last
// one possibly partial. Packing, chunking of k and the strides never change
// this order, so the result depends only on M, N, K and the instruction set.

#include <cstddef>
#include <utility>

#include "morvak/tensor/ops/gemm/problem.h"
#include "morvak/tensor/ops/vector_access.h"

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

using simd::load;
using simd::store;

// Each kernel_*.cpp defines these for its vector type.
//
// acc + a·b in every lane: one fused operation where the instruction set has
// it, otherwise a multiply then an add. Spelling it out keeps every sum the
// same whatever the compiler decides about contracting a multiply and an add.
template <class V>
V madd(V acc, V a, V b);
// The first `count` (1 … lanes) floats at p, touching no others; the other
// lanes are zero.
template <class V>
V load_first(const float* p, size_t count);
// The first `count` lanes of v into p, touching no other float.
template <class V>
void store_first(float* p, V v, size_t count);

inline ptrdiff_t at(size_t index, ptrdiff_t stride) {
  return static_cast<ptrdiff_t>(index) * stride;
}

inline size_t smaller(size_t x, size_t y) { return x < y ? x : y; }

// What the tiles of one column share: a chunk [k0, k0 + kc) of k, and the
// `cols` columns of b (read with unit column stride) and c that they cover.
// Each tile's rows of a and c come apart, so that setting them never stalls
// a read of the rest.
struct Block {
  ptrdiff_t a_rs = 0, a_cs = 0;
  const float* b = nullptr;  // row k0
  ptrdiff_t b_rs = 0;
  size_t kc = 0;
  ptrdiff_t c_rs = 0, c_cs = 0;
  size_t cols = 0;
  bool first = true, last = true;  // first and last chunk of k
  // Chains > 1: the chains' sums between chunks, [S][W] floats.
  float* carry = nullptr;
};

// Row r of c in a tile of NV vectors, the last one `tail` lanes wide when
// Tail, read or written through `edge` when c is strided. Always inlined, so
// that the tile's sums never leave the registers.
template <class V, size_t NV, bool Tail>
[[gnu::always_inline]] inline void load_row(const Block& block, const float* c, size_t tail,
                                            V (&row)[NV]) {
  constexpr size_t L = kLanes<V>;
  if (block.c_cs == 1) {
    for (size_t j = 0; j < NV; ++j) {
      row[j] = Tail && j + 1 == NV ? load_first<V>(c + j * L, tail) : load<V>(c + j * L);
    }
    return;
  }
  alignas(64) float edge[NV * L] = {};
  for (size_t col = 0; col < block.cols; ++col) edge[col] = c[at(col, block.c_cs)];
  for (size_t j = 0; j < NV; ++j) row[j] = load<V>(&edge[j * L]);
}

template <class V, size_t NV, bool Tail>
[[gnu::always_inline]] inline void store_row(const Block& block, float* c, size_t tail,
                                             const V (&row)[NV]) {
  constexpr size_t L = kLanes<V>;
  if (block.c_cs == 1) {
    for (size_t j = 0; j < NV; ++j) {
      if (Tail && j + 1 == NV) {
        store_first(c + j * L, row[j], tail);
      } else {
        store(c + j * L, row[j]);
      }
    }
    return;
  }
  alignas(64) float edge[NV * L];
  for (size_t j = 0; j < NV; ++j) store(&edge[j * L], row[j]);
  for (size_t col = 0; col < block.cols; ++col) c[at(col, block.c_cs)] = edge[col];
}

// An R × (NV·lanes) tile of c with S chains per element; with Tail its last
// vector is partial and read and written lane-masked, everything else whole.
// With one chain the sum between chunks of k lives in c itself; with several
// (single rows only) it lives in block.carry and c is written after the last
// chunk.
template <class V, size_t R, size_t NV, size_t S, bool Tail>
[[gnu::always_inline]] inline void tile(const Block& block, const float* a0, float* c) {
  static_assert(S == 1 || R == 1, "several chains only for a single row");
  constexpr size_t L = kLanes<V>;
  constexpr size_t W = NV * L;
  const size_t tail = Tail ? block.cols - (NV - 1) * L : L;
  V acc[S][R][NV];
  for (size_t s = 0; s < S; ++s) {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < NV; ++j) acc[s][r][j] = V{};
    }
  }
  if (!block.first) {
    if constexpr (S > 1) {
      for (size_t s = 0; s < S; ++s) {
        for (size_t j = 0; j < NV; ++j) acc[s][0][j] = load<V>(block.carry + s * W + j * L);
      }
    } else {
#pragma GCC unroll 16
      for (size_t r = 0; r < R; ++r) {
        load_row<V, NV, Tail>(block, c + at(r, block.c_rs), tail, acc[0][r]);
      }
    }
  }
  // Rows of a in threes, each addressed from its group's pointer plus 0, 1
  // or 2 row strides: one stride register and a pointer per three rows.
  constexpr size_t G = (R + 2) / 3;
  const float* a[G];
  for (size_t g = 0; g < G; ++g) a[g] = a0 + at(3 * g, block.a_rs);
  const float* b = block.b;
  // One step of chain s at the current row of b and column of a.
  const auto step = [&](V(&sums)[R][NV]) {
    V bv[NV];
    for (size_t j = 0; j < NV; ++j) {
      bv[j] = Tail && j + 1 == NV ? load_first<V>(b + j * L, tail) : load<V>(b + j * L);
    }
    for (size_t r = 0; r < R; ++r) {
      const V av = broadcast<V>(a[r / 3][at(r % 3, block.a_rs)]);
      for (size_t j = 0; j < NV; ++j) sums[r][j] = madd(sums[r][j], av, bv[j]);
    }
    b += block.b_rs;
    for (size_t g = 0; g < G; ++g) a[g] += block.a_cs;
  };
  // kc is a multiple of S except in the last chunk, so chain s always takes
  // k ≡ s mod S. Both loops over s are unrolled, which keeps every chain in
  // registers.
  size_t k = 0;
  for (; k + S <= block.kc; k += S) {
#pragma GCC unroll 8
    for (size_t s = 0; s < S; ++s) step(acc[s]);
  }
#pragma GCC unroll 8
  for (size_t s = 0; s < S; ++s) {
    if (k + s < block.kc) step(acc[s]);
  }
  if constexpr (S > 1) {
    if (!block.last) {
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
#pragma GCC unroll 16
  for (size_t r = 0; r < R; ++r) {
    store_row<V, NV, Tail>(block, c + at(r, block.c_rs), tail, acc[0][r]);
  }
}

// `count` tiles of R rows, one under the other: the set-up is paid once per
// column of tiles.
template <class V, size_t R, size_t NV, size_t S, bool Tail>
void tile_column(const Block& block, const float* a, float* c, size_t count) {
  for (; count > 0; --count) {
    tile<V, R, NV, S, Tail>(block, a, c);
    a += at(R, block.a_rs);
    c += at(R, block.c_rs);
  }
}

// The same for tiles of `rows` (1 … R) rows.
template <class V, size_t R, size_t NV, size_t S, bool Tail>
inline void tile_column(size_t rows, const Block& block, const float* a, float* c, size_t count) {
  if constexpr (R > 1) {
    if (rows < R) {
      tile_column<V, R - 1, NV, S, Tail>(rows, block, a, c, count);
      return;
    }
  }
  tile_column<V, R, NV, S, Tail>(block, a, c, count);
}

// How one kind of tile is shaped: MR rows, NV vectors of columns, S chains.
template <size_t MR_, size_t NV_, size_t S_>
struct Shape {
  static constexpr size_t MR = MR_, NV = NV_, S = S_;
};

// All rows of c in blocks of at most MR rows, as even as possible, so that no
// block is left with a few rows and few independent sums.
template <class V, class T, bool Tail>
void row_blocks(const Problem& p, const Block& block, size_t n0, size_t k0) {
  const size_t count = (p.m + T::MR - 1) / T::MR;
  const size_t base = p.m / count;
  const size_t taller = p.m % count;
  const float* a = p.a + at(k0, p.a_cs);
  float* c = p.c + at(n0, p.c_cs);
  if (taller > 0) {
    tile_column<V, T::MR, T::NV, T::S, Tail>(base + 1, block, a, c, taller);
    a += at(taller * (base + 1), p.a_rs);
    c += at(taller * (base + 1), p.c_rs);
  }
  tile_column<V, T::MR, T::NV, T::S, Tail>(base, block, a, c, count - taller);
}

// The same, with a partial last vector when the block has fewer columns than
// the tile.
template <class V, class T>
void row_blocks(const Problem& p, const Block& block, size_t n0, size_t k0) {
  if (block.cols < T::NV * kLanes<V>) {
    row_blocks<V, T, true>(p, block, n0, k0);
  } else {
    row_blocks<V, T, false>(p, block, n0, k0);
  }
}

// The columns [n0, n0 + cols) of c, cols ≤ W, all rows: straight from b when
// its columns are unit-stride, otherwise through a copy of b made one chunk
// of k at a time.
template <class V, class T>
void column_tile(const Problem& p, size_t n0, size_t cols) {
  constexpr size_t W = T::NV * kLanes<V>;
  constexpr size_t kc_max = kPackFloats / W;
  static_assert(kc_max % T::S == 0, "chunks of k must keep the chains aligned");
  Block block{.a_rs = p.a_rs, .a_cs = p.a_cs, .c_rs = p.c_rs, .c_cs = p.c_cs, .cols = cols};
  if (p.b_cs == 1) {
    block.b = p.b + n0;
    block.b_rs = p.b_rs;
    block.kc = p.k;
    row_blocks<V, T>(p, block, n0, 0);
    return;
  }
  alignas(64) float panel[kPackFloats];
  alignas(64) float carry[T::S * W] = {};
  block.carry = carry;
  block.b = panel;
  block.b_rs = W;
  for (size_t k0 = 0; k0 < p.k; k0 += kc_max) {
    const size_t kc = smaller(kc_max, p.k - k0);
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

// Tiles of kind T over columns [n0, n_end), the last one possibly partial,
// read straight from b, one band of k at a time across all of them: b is
// then read a band of rows at a time, and each tile's share of the band stays
// in cache while the row blocks go over it. The sums continue from c between
// bands, so T has one chain.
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
  // Bands of even height, each tile's share at most 24 KiB, which stays in a
  // 32 KiB L1 with the rows of a; a single block of rows reads b once
  // whatever the bands, so it takes k whole.
  constexpr size_t kBand = 6144 / W;
  const size_t bands = p.m <= T::MR ? 1 : (p.k + kBand - 1) / kBand;
  const size_t band = (p.k + bands - 1) / bands;
  Block block{.a_rs = p.a_rs, .a_cs = p.a_cs, .b_rs = p.b_rs, .c_rs = p.c_rs, .c_cs = p.c_cs};
  for (size_t k0 = 0; k0 < p.k; k0 += band) {
    block.kc = smaller(band, p.k - k0);
    block.first = k0 == 0;
    block.last = k0 + block.kc == p.k;
    for (size_t n = n0; n < n_end; n += W) {
      block.b = p.b + at(k0, p.b_rs) + n;
      block.cols = smaller(W, n_end - n);
      row_blocks<V, T>(p, block, n, k0);
    }
  }
}

// A single row: tiles of the first kind while they fit, then the narrower
// kinds; the last kind, one vector wide, takes what is left, the partial last
// vector included.
template <class V, class T, class... Narrower>
void row_tiles(const Problem& p, size_t n0) {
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
    row_tiles<V, Narrower...>(p, n0);
  }
}

// Columns [n0, n_end) of a matrix in tiles of kind T, the last one possibly
// partial.
template <class V, class T>
void matrix_tiles(const Problem& p, size_t n0, size_t n_end) {
  if (p.b_cs == 1) {
    direct_tiles<V, T>(p, n0, n_end);
    return;
  }
  constexpr size_t W = T::NV * kLanes<V>;
  for (size_t n = n0; n < n_end; n += W) column_tile<V, T>(p, n, smaller(W, n_end - n));
}

// The same in tiles `width` vectors wide, of the kind among T, Wider … (one
// vector wide, two, …) that has that width.
template <class V, class T, class... Wider>
void matrix_tiles(const Problem& p, size_t width, size_t n0, size_t n_end) {
  if constexpr (sizeof...(Wider) > 0) {
    if (width > T::NV) {
      matrix_tiles<V, Wider...>(p, width, n0, n_end);
      return;
    }
  }
  matrix_tiles<V, T>(p, n0, n_end);
}

// Columns [0, n) of a matrix: their vectors in as few tiles as the widest
// kind allows, as even in width as possible, the wider ones first; a partial
// last vector ends the last tile, read and written lane-masked. Kinds are
// listed one vector wide, two, and so on. A matrix that the next narrower
// kind takes in one block of rows, and the widest does not, uses that kind at
// most: b is then read once, by tiles that each use it on all rows.
template <class V, class... Kinds>
void matrix_columns(const Problem& p, size_t n) {
  constexpr size_t L = kLanes<V>;
  constexpr size_t rows[] = {Kinds::MR...};
  size_t widest = sizeof...(Kinds);
  if (widest > 1 && p.m > rows[widest - 1] && p.m <= rows[widest - 2]) --widest;
  const size_t vectors = (n + L - 1) / L;
  if (vectors == 0) return;
  const size_t count = (vectors + widest - 1) / widest;
  const size_t width = vectors / count;
  const size_t split = vectors % count * (width + 1) * L;
  if (split > 0) matrix_tiles<V, Kinds...>(p, width + 1, 0, split);
  matrix_tiles<V, Kinds...>(p, width, split, n);
}

// Longest k a dot product takes: its T columns of b are copied whole.
constexpr size_t kDotK = kPackFloats / 4;

// v with lane i swapped for lane i xor W.
template <size_t W, class V, size_t... I>
inline V swap_lanes(V v, std::index_sequence<I...>) {
  return __builtin_shufflevector(v, v, (I ^ W)...);
}

// Lanes of v added pairwise: (0 + 1) + (2 + 3), and so on; each level adds
// neighbours W apart, and lane 0 ends with the whole sum.
template <class V, size_t W = 1>
inline float sum_lanes(V v) {
  if constexpr (W == kLanes<V>) {
    return v[0];
  } else {
    return sum_lanes<V, 2 * W>(v + swap_lanes<W>(v, std::make_index_sequence<kLanes<V>>()));
  }
}

// `count` (1 … lanes) floats from p on, `stride` apart; the other lanes zero.
template <class V, bool Contiguous>
inline V load_row_of_a(const float* p, ptrdiff_t stride, size_t count) {
  if constexpr (Contiguous) {
    return count == kLanes<V> ? load<V>(p) : load_first<V>(p, count);
  } else {
    V v{};
    for (size_t i = 0; i < count; ++i) v[i] = p[at(i, stride)];
    return v;
  }
}

// Rows [m0, m0 + R) of the T columns from n0 on, as dot products of rows of a
// with `columns`, the columns of b copied and zero-padded to whole vectors.
template <class V, size_t T, size_t R, bool Contiguous>
void dot_rows(const Problem& p, const float (&columns)[T][kDotK], size_t m0, size_t n0) {
  constexpr size_t L = kLanes<V>;
  V acc[R][T];
#pragma GCC unroll 8
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < T; ++j) acc[r][j] = V{};
  }
  for (size_t k = 0; k < p.k; k += L) {
    const size_t count = smaller(L, p.k - k);
    V bv[T];
    for (size_t j = 0; j < T; ++j) bv[j] = load<V>(&columns[j][k]);
#pragma GCC unroll 8
    for (size_t r = 0; r < R; ++r) {
      const V av =
          load_row_of_a<V, Contiguous>(p.a + at(m0 + r, p.a_rs) + at(k, p.a_cs), p.a_cs, count);
      for (size_t j = 0; j < T; ++j) acc[r][j] = madd(acc[r][j], av, bv[j]);
    }
  }
#pragma GCC unroll 8
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < T; ++j) {
      p.c[at(m0 + r, p.c_rs) + at(n0 + j, p.c_cs)] = sum_lanes(acc[r][j]);
    }
  }
}

// The same for the `rows` (1 … R) rows left.
template <class V, size_t T, size_t R, bool Contiguous>
void dot_rows(size_t rows, const Problem& p, const float (&columns)[T][kDotK], size_t m0,
              size_t n0) {
  if constexpr (R > 1) {
    if (rows < R) {
      dot_rows<V, T, R - 1, Contiguous>(rows, p, columns, m0, n0);
      return;
    }
  }
  dot_rows<V, T, R, Contiguous>(p, columns, m0, n0);
}

// The last T columns of a matrix, as dot products: each element is summed in
// L chains (chain l takes k ≡ l mod L) added pairwise at the end. Rows go in
// groups that give eight independent sums.
template <class V, size_t T, bool Contiguous>
void dot_columns(const Problem& p) {
  constexpr size_t L = kLanes<V>;
  constexpr size_t R = 8 / T;
  const size_t n0 = p.n - T;
  alignas(64) float columns[T][kDotK];
  for (size_t j = 0; j < T; ++j) {
    const float* column = p.b + at(n0 + j, p.b_cs);
    size_t k = 0;
    for (; k < p.k; ++k) columns[j][k] = column[at(k, p.b_rs)];
    for (; k % L != 0; ++k) columns[j][k] = 0.0f;
  }
  for (size_t m0 = 0; m0 < p.m; m0 += R) {
    dot_rows<V, T, R, Contiguous>(smaller(R, p.m - m0), p, columns, m0, n0);
  }
}

// The same for T = t (1 … 4).
template <class V, size_t T = 4>
void dot_columns(const Problem& p, size_t t) {
  if constexpr (T > 1) {
    if (t < T) {
      dot_columns<V, T - 1>(p, t);
      return;
    }
  }
  if (p.a_cs == 1) {
    dot_columns<V, T, true>(p);
  } else {
    dot_columns<V, T, false>(p);
  }
}

// A matrix. The columns of a partial last vector are dot products where
// that takes fewer operations than a lane-masked vector: a tile spends K
// multiply-adds on each of its rows for them, dot products about
// ⌈K/L⌉ + 8 for each element (adding the lanes included).
template <class V, class... Kinds>
void matrix(const Problem& p) {
  constexpr size_t L = kLanes<V>;
  const size_t t = p.n % L;
  if (t > 0 && t <= 4 && p.k <= kDotK && t * ((p.k + L - 1) / L + 8) < p.k) {
    matrix_columns<V, Kinds...>(p, p.n - t);
    dot_columns<V>(p, t);
    return;
  }
  matrix_columns<V, Kinds...>(p, p.n);
}

// A single row needs eight independent sums per tile to keep the multiply-add
// units busy: eight vectors of one chain, down to one vector of eight chains.
// Matrices get them from their rows, in tiles whose MR × NV sums fill the
// registers the instruction set has, less the NV rows of b and a broadcast.
template <class V, class... Kinds>
void run(const Problem& p) {
  if (p.m == 1) {
    row_tiles<V, Shape<1, 8, 1>, Shape<1, 4, 2>, Shape<1, 2, 4>, Shape<1, 1, 8>>(p, 0);
  } else {
    matrix<V, Kinds...>(p);
  }
}

}  // namespace
}  // namespace oxa::morvak::kernels
