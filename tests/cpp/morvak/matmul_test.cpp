/*
 * Checks gemm on each instruction set the machine supports, over many matrix shapes and storage
 * layouts, and then matmul on tensor views and slices. Stored places a logical matrix in a buffer
 * of NaNs according to a Layout, possibly column-major, reversed or padded, and hands gemm a
 * pointer to element (0, 0) with signed strides. product fills the operands from seeded random
 * values, runs gemm, reads the destination back in row-major order and zeroes it, so any write
 * outside the destination shows up as a non-NaN value. The main test requires bit-identical
 * results for every layout on one ISA, and a double-precision reference bounds the baseline. The
 * remaining tests cover matmul with a transposed right operand, rank-3 input, column-slice output
 * and its invariant messages.
 */
#include "morvak/tensor/ops/matmul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvak/tensor/ops/gemm/gemm.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"
#include "support/tensors.h"

namespace oxa::morvak {
namespace {

using testing::owned;

// How a logical matrix is stored: row- or column-major, lines possibly
// reversed, and `extra` unused floats after each stored line.
struct Layout {
  const char* name = "row-major";
  // Stores each column as a line, so the row stride is 1.
  bool column_major = false;
  bool reverse_rows = false;
  bool reverse_cols = false;
  // Unused floats after every stored line; they stay NaN unless something writes past the logical
  // matrix.
  size_t extra = 0;
};

// NaN marks buffer slots that gemm must never write; product checks them after every run.
constexpr float kUnwritten = std::numeric_limits<float>::quiet_NaN();

// A buffer holding a rows × cols matrix in a given layout, with the strides
// and first-element pointer that address it logically.
struct Stored {
  std::vector<float> buffer;
  size_t rows, cols;
  ptrdiff_t offset = 0, row_stride = 0, col_stride = 0;

  Stored(size_t rows, size_t cols, const Layout& layout) : rows(rows), cols(cols) {
    const size_t line = (layout.column_major ? rows : cols) + layout.extra;
    const size_t lines = layout.column_major ? cols : rows;
    buffer.assign(line * lines, kUnwritten);
    const auto step = static_cast<ptrdiff_t>(line);
    row_stride = layout.column_major ? 1 : step;
    col_stride = layout.column_major ? step : 1;
    // Reversal moves the start to the last line and negates the stride. With rows 2 and row_stride
    // 8, offset becomes 8 and row_stride -8, so logical row 0 is stored row 1. The rows > 0 guard
    // keeps rows - 1 from wrapping around.
    if (layout.reverse_rows && rows > 0) {
      offset += static_cast<ptrdiff_t>(rows - 1) * row_stride;
      row_stride = -row_stride;
    }
    if (layout.reverse_cols && cols > 0) {
      offset += static_cast<ptrdiff_t>(cols - 1) * col_stride;
      col_stride = -col_stride;
    }
  }
  float& at(size_t i, size_t j) {
    // Signed arithmetic, because negative strides move back from offset.
    return buffer[offset + static_cast<ptrdiff_t>(i) * row_stride +
                  static_cast<ptrdiff_t>(j) * col_stride];
  }
  // The pointer may lie in the middle of the buffer when strides are negative.
  ConstMatrix view() const { return {buffer.data() + offset, rows, cols, row_stride, col_stride}; }
  Matrix view_mut() { return {buffer.data() + offset, rows, cols, row_stride, col_stride}; }
};

struct Shape3 {
  size_t m, k, n;
};

struct Pattern {
  // One layout per operand; a default member is plain row-major.
  Layout dst{}, lhs{}, rhs{};
};

// Single rows with every kind of column tile; matrices whose columns end in a
// partial vector of one to a few lanes (summed as dot products when k is long
// enough, lane-masked otherwise) or of all but one, split into tiles of mixed
// widths, with row blocks of two heights, and with k in several bands.
const Shape3 kShapes[] = {
    {1, 64, 64},    {1, 32, 1024}, {1, 1024, 32}, {1, 37, 129},  {5, 7, 3},
    {16, 576, 100}, {64, 27, 256}, {7, 1, 17},    {13, 45, 161}, {2, 300, 1},
    {40, 3, 40},    {8, 72, 33},   {9, 130, 80},  {25, 70, 47},  {64, 9, 255},
    {3, 200, 113},  {6, 100, 50},  {10, 64, 35},  {2, 1100, 17},
};

const Pattern kPatterns[] = {
    {},
    {.lhs = {.name = "lhs column-major", .column_major = true}},
    {.rhs = {.name = "rhs column-major (a transposed view)", .column_major = true}},
    {.rhs = {.name = "rhs columns reversed", .reverse_cols = true}},
    {.dst = {.name = "dst rows reversed", .reverse_rows = true},
     .lhs = {.name = "lhs rows reversed", .reverse_rows = true}},
    {.lhs = {.name = "lhs columns reversed", .reverse_cols = true},
     .rhs = {.name = "rhs rows reversed", .reverse_rows = true}},
    {.dst = {.name = "dst column slice", .extra = 5}},
    {.dst = {.name = "dst column-major", .column_major = true}},
    {.dst = {.name = "all column-major", .column_major = true, .extra = 3},
     .lhs = {.name = "padded", .column_major = true, .extra = 2},
     .rhs = {.name = "columns reversed", .column_major = true, .reverse_cols = true}},
    {.dst = {.name = "dst columns reversed", .reverse_cols = true},
     .lhs = {.name = "lhs column-major, rows reversed", .column_major = true, .reverse_rows = true},
     .rhs = {.name = "rhs all reversed", .reverse_rows = true, .reverse_cols = true, .extra = 1}},
};

std::vector<GemmIsa> supported_isas() {
  std::vector<GemmIsa> isas;
  // Lists only the ISAs that gemm_isa_supported reports for this machine, so the tests skip
  // instruction sets the CPU lacks.
  for (GemmIsa isa : {GemmIsa::Generic, GemmIsa::Avx2, GemmIsa::Avx512}) {
    if (gemm_isa_supported(isa)) isas.push_back(isa);
  }
  return isas;
}

std::string describe(const Shape3& s, const Pattern& p, GemmIsa isa) {
  // Labels failures with the shape, the three layout names and the ISA as its integer value.
  return std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n) + " " +
         p.dst.name + " / " + p.lhs.name + " / " + p.rhs.name + " isa " +
         std::to_string(static_cast<int>(isa));
}

// Logical values: a seeded pseudo-random matrix.
std::vector<float> random_values(size_t count, unsigned seed) {
  // A fixed seed gives the same values on every call, so product and the reference loop below
  // regenerate identical operands from seeds 1 and 2.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = uniform(rng);
  return values;
}

// dst (logical, row-major) for the given layouts, through gemm on one ISA.
std::vector<float> product(const Shape3& s, const Pattern& p, GemmIsa isa) {
  const std::vector<float> a = random_values(s.m * s.k, 1);
  const std::vector<float> b = random_values(s.k * s.n, 2);
  Stored lhs(s.m, s.k, p.lhs), rhs(s.k, s.n, p.rhs), dst(s.m, s.n, p.dst);
  for (size_t i = 0; i < s.m; ++i) {
    for (size_t j = 0; j < s.k; ++j) lhs.at(i, j) = a[i * s.k + j];
  }
  for (size_t i = 0; i < s.k; ++i) {
    for (size_t j = 0; j < s.n; ++j) rhs.at(i, j) = b[i * s.n + j];
  }
  // Never writes the padding slots, which the scan below verifies.
  gemm(dst.view_mut(), lhs.view(), rhs.view(), isa);

  std::vector<float> result;
  for (size_t i = 0; i < s.m; ++i) {
    for (size_t j = 0; j < s.n; ++j) {
      result.push_back(dst.at(i, j));
      // Zeroing each destination element leaves NaN only where gemm must not have written.
      dst.at(i, j) = 0.0f;
    }
  }
  // Nothing outside the destination's elements was written.
  for (float v : dst.buffer) EXPECT_TRUE(v == 0.0f || std::isnan(v));
  return result;
}

TEST(Gemm, MatchesAReferenceForEveryLayout) {
  for (const Shape3& s : kShapes) {
    // The same seeds as product, so the reference sums use the very operands gemm saw.
    const std::vector<float> a = random_values(s.m * s.k, 1);
    const std::vector<float> b = random_values(s.k * s.n, 2);
    for (GemmIsa isa : supported_isas()) {
      // Layouts are compared within one ISA only; different ISAs are each checked against the
      // double reference instead.
      const std::vector<float> baseline = product(s, kPatterns[0], isa);
      for (const Pattern& p : kPatterns) {
        const std::vector<float> c = product(s, p, isa);
        // The same chain of sums whatever the layout: bit for bit.
        ASSERT_EQ(c, baseline) << describe(s, p, isa);
      }
      for (size_t i = 0; i < s.m; ++i) {
        for (size_t j = 0; j < s.n; ++j) {
          // exact is the double-precision sum. magnitude sums the absolute terms, so the tolerance
          // grows with the size of the terms and not with the result, which cancellation can make
          // small.
          double exact = 0.0, magnitude = 0.0;
          for (size_t k = 0; k < s.k; ++k) {
            exact += double{a[i * s.k + k]} * b[k * s.n + j];
            magnitude += std::fabs(double{a[i * s.k + k]} * b[k * s.n + j]);
          }
          // The + 1 keeps a floor for tiny sums. With k = 1024 and terms up to 1, the bound can
          // reach about 1e-3.
          ASSERT_NEAR(baseline[i * s.n + j], exact, 1e-6 * (magnitude + 1.0))
              << describe(s, kPatterns[0], isa) << " at " << i << ", " << j;
        }
      }
    }
  }
}

TEST(Gemm, EmptySumOverwritesWithZeros) {
  std::vector<float> c(6, 5.0f);
  // An inner size of 0 with null operand data: the 2 × 3 destination, prefilled with 5, must
  // become all zeros, so gemm overwrites instead of accumulating.
  gemm(Matrix{c.data(), 2, 3, 3, 1}, ConstMatrix{nullptr, 2, 0, 0, 1},
       ConstMatrix{nullptr, 0, 3, 3, 1});
  EXPECT_EQ(c, std::vector<float>(6, 0.0f));
  // The inner sizes 1 and 2 disagree.
  EXPECT_INVARIANT(gemm(Matrix{c.data(), 2, 3, 3, 1}, ConstMatrix{c.data(), 2, 1, 1, 1},
                        ConstMatrix{c.data(), 2, 3, 3, 1}),
                   "matmul sizes do not match: [2, 1] · [2, 3] into [2, 3]");
}

TEST(Matmul, TransposedViewEqualsItsContiguousCopy) {
  // rhs stored [n, k] and seen as [k, n], against the same values stored [k, n].
  const size_t k = 24, n = 40;
  const std::vector<float> values = random_values(n * k, 3);
  const Tensor stored = owned(Shape{n, k}, values);
  std::vector<float> copied(k * n);
  for (size_t i = 0; i < n; ++i) {
    // Builds the row-major [k, n] transpose by hand as the contiguous counterpart of the view.
    for (size_t j = 0; j < k; ++j) copied[j * n + i] = values[i * k + j];
  }
  const Tensor lhs = owned(Shape{3, k}, random_values(3 * k, 4));
  Tensor through_view = Tensor::zeros(Shape{3, n});
  Tensor through_copy = Tensor::zeros(Shape{3, n});
  matmul(lhs, transpose_view(stored, 0, 1), through_view);
  matmul(lhs, owned(Shape{k, n}, copied), through_copy);
  // The view and the copy must give identical bits.
  EXPECT_EQ(testing::elements(through_view), testing::elements(through_copy));
}

TEST(Matmul, ReadsTheFirstTwoAxesAndWritesAColumnSlice) {
  // lhs [2, 2, 2]: the matrix at index 0 of the last axis is [[1, 3], [5, 7]].
  const Tensor lhs = owned(Shape{2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  const Tensor rhs = owned(Shape{2, 2}, {1, 10, 100, 1000});
  Tensor wide = owned(Shape{2, 4}, std::vector<float>(8, -1.0f));
  Tensor columns = slice(wide, {Range{}, Range{1, 3}});
  matmul(lhs, rhs, columns);
  // [[1, 3], [5, 7]] · [[1, 10], [100, 1000]] gives [[301, 3010], [705, 7050]], written to columns
  // 1 and 2; columns 0 and 3 keep -1.
  EXPECT_EQ(testing::elements(wide), (std::vector<float>{-1, 301, 3010, -1, -1, 705, 7050, -1}));
}

TEST(Matmul, Violations) {
  const Tensor m = owned(Shape{2, 3}, testing::iota(6));
  Tensor out = Tensor::zeros(Shape{2, 2});
  EXPECT_INVARIANT(matmul(owned(Shape{6}, testing::iota(6)), m, out),
                   "matmul needs operands of rank 2 to 4, not 1");
  EXPECT_INVARIANT(matmul(m, m, out), "matmul sizes do not match: [2, 3] · [2, 3] into [2, 2]");
  // A const view of a writable tensor is read-only.
  Tensor read_only = std::as_const(out).view();
  const Tensor square = owned(Shape{2, 2}, testing::iota(4));
  EXPECT_INVARIANT(matmul(square, square, read_only), "Cannot write through a read-only tensor");
  // Three floats under a [3, 2] shape with row stride 2; the last element is at 2 * 2 + 1 = 5.
  const Tensor short_rhs = Tensor::borrowed(m.data(), 3, Shape{3, 2}, Strides{{0, 0, 2, 1}});
  EXPECT_INVARIANT(matmul(m, short_rhs, out),
                   "Element index out of bounds: the len is 3 but the index is 5");
}

}  // namespace
}  // namespace oxa::morvak
