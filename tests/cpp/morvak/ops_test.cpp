/*
 * Exercises the tensor operations: reshape, unsqueeze, flatten, permute, transpose, pad, concat,
 * copy_into, add_assign, mul and in-place scalar math. Each test checks padded four-axis shapes,
 * strides, element values and the invariant message for each bad argument. The Ops fixture gives
 * every test its own Arenas, and TearDown requires the stack and heap to be empty again, so any
 * operation that allocates from them must release that memory when its result tensors are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "morvak/arena/arenas.h"
#include "morvak/tensor/ops/concat.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/pad.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"
#include "support/tensors.h"

namespace oxa::morvak {
namespace {

using testing::elements;
using testing::iota;
using testing::owned;

using Sizes = std::array<size_t, 4>;

// Every operation gives back what it takes from the arenas: both are empty
// once the tensors of a test are gone.
class Ops : public ::testing::Test {
 protected:
  // Runs after the test body, so every tensor declared in the test has been destroyed by then.
  void TearDown() override {
    EXPECT_EQ(arenas->stack.used(), 0u);
    EXPECT_EQ(arenas->stack.top(), 0u);
    EXPECT_EQ(arenas->heap.used(), 0u);
    // The heap must also be back to a single block.
    EXPECT_EQ(arenas->heap.block_count(), 1u);
  }

  // The first argument sizes the persistent arena, as TensorInArena's exhaustion message shows; it
  // is 0 here because these tests use only the stack and the heap.
  std::unique_ptr<Arenas> arenas = std::move(Arenas::create(0, 4096, 4096).value());
};

TEST_F(Ops, ReshapeResolvesOneWildcard) {
  Tensor t = Tensor::zeros_in(arenas->stack, Shape{2, 3, 4});
  const float* data = t.data();
  // The wildcard resolves to 24 / 4 = 6.
  const Tensor r = reshape(std::move(t), {-1, 4});
  EXPECT_EQ(r.ndim(), 4u);
  EXPECT_EQ(r.padded_shape().sizes, (Sizes{1, 1, 6, 4}));
  EXPECT_EQ(r.strides().values, (Sizes{24, 24, 4, 1}));
  // Same data pointer and the same arena storage: the moved-in buffer is reused, not copied.
  EXPECT_EQ(r.data(), data);
  EXPECT_EQ(r.storage(), Tensor::Storage::StackArena);
}

TEST_F(Ops, ReshapeViolations) {
  const Tensor t = owned(Shape{2, 3, 4}, iota(24));
  // Cases in order: two wildcards, a zero size, five sizes, and a strided view that reshape cannot
  // reinterpret.
  EXPECT_INVARIANT(reshape(t.view(), {-1, -1}), "Cannot have multiple wildcards in reshape");
  EXPECT_INVARIANT(reshape(t.view(), {0, -1}), "Invalid reshape input");
  EXPECT_INVARIANT(reshape(t.view(), {1, 1, 2, 3, 4}), "ndim must be between 1 and 4");
  EXPECT_INVARIANT(reshape(transpose_view(t, 0, 1), {24}), "reshape needs a contiguous tensor");
}

TEST_F(Ops, ReshapeDoesNotCompareCountsButAccessesStayChecked) {
  const Tensor t = owned(Shape{2, 3}, iota(6));
  // Six values viewed as [4, 2] are accepted here, and no count comparison happens.
  const Tensor r = reshape(t.view(), {4, 2});
  EXPECT_EQ(r.padded_shape().sizes, (Sizes{1, 1, 4, 2}));
  // Offset 2 * 2 + 1 = 5 is still inside the 6 values.
  EXPECT_EQ(r.at(0, 0, 2, 1), 5.0f);
  // Offset 3 * 2 = 6 is past the data.
  EXPECT_INVARIANT(r.at(0, 0, 3, 0), "Element index out of bounds: the len is 6");
  // elements reads up to the last offset, 3 * 2 + 1 = 7.
  EXPECT_INVARIANT(elements(r), "Element index out of bounds: the len is 6 but the index is 7");
}

TEST_F(Ops, UnsqueezeInsertsAContiguousUnitAxis) {
  const struct {
    int64_t axis;
    std::vector<size_t> sizes;
  } cases[] = {{0, {1, 2, 3}}, {1, {2, 1, 3}}, {2, {2, 3, 1}}, {-1, {2, 3, 1}}, {-3, {1, 2, 3}}};
  const Tensor t = owned(Shape{2, 3}, iota(6));
  for (const auto& c : cases) {
    const Tensor u = unsqueeze(t.view(), c.axis);
    EXPECT_EQ(std::vector<size_t>(u.shape().begin(), u.shape().end()), c.sizes) << c.axis;
    EXPECT_TRUE(u.is_contiguous()) << c.axis;
    EXPECT_EQ(elements(u), iota(6)) << c.axis;
  }
  // Axis 3 is beyond the largest position a rank-2 input can take.
  EXPECT_INVARIANT(unsqueeze(t.view(), 3), "Axis 3 is out of range for rank 3");
  EXPECT_INVARIANT(unsqueeze(owned(Shape{1, 1, 1, 1}, {0}), 0), "unsqueeze of a rank-4 tensor");
}

TEST_F(Ops, FlattenMergesTheLastTwoAxesOfRankFour) {
  const Tensor t = owned(Shape{1, 2, 3, 4}, iota(24));
  const Tensor f = flatten(t.view());
  EXPECT_EQ(std::vector<size_t>(f.shape().begin(), f.shape().end()),
            (std::vector<size_t>{1, 2, 12}));
  EXPECT_EQ(elements(f), iota(24));
  // A rank-3 input comes back with the same padded sizes.
  EXPECT_EQ(flatten(owned(Shape{2, 3, 4}, iota(24))).padded_shape().sizes, (Sizes{1, 2, 3, 4}));
  EXPECT_INVARIANT(flatten(owned(Shape{2, 3}, iota(6))),
                   "flatten needs a tensor of rank 3 or 4, not 2");
  EXPECT_INVARIANT(flatten(permute_view(t, std::array<size_t, 4>{0, 1, 3, 2})),
                   "flatten needs a contiguous tensor");
}

TEST_F(Ops, PermuteMovesEveryAxis) {
  const Tensor t = owned(Shape{1, 2, 3, 4}, iota(24));
  // Output axis d takes source axis order[d], so [1, 2, 3, 4] becomes [1, 3, 4, 2].
  const std::array<size_t, 4> order{0, 2, 3, 1};
  const Tensor p = permute(t, order, arenas->stack);
  EXPECT_EQ(p.padded_shape().sizes, (Sizes{1, 3, 4, 2}));
  EXPECT_TRUE(p.is_contiguous());
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 4; ++j) {
      // The channel axis moves last: output (i, j, c) is source (c, i, j).
      for (size_t c = 0; c < 2; ++c) EXPECT_EQ(p.at(0, i, j, c), t.at(0, c, i, j));
    }
  }
  const std::array<size_t, 4> repeated{0, 2, 2, 1};
  EXPECT_INVARIANT(permute(t, repeated, arenas->stack), "permute order is not a permutation");
  EXPECT_INVARIANT(permute(t, std::span(order).first(3), arenas->stack),
                   "permute needs one axis per dimension: 3 axes for rank 4");
}

TEST_F(Ops, TransposeOfAMatrixAndOfInnerAxes) {
  const Tensor m = owned(Shape{2, 3}, iota(6));
  // A [2, 3] row-major matrix read column by column.
  EXPECT_EQ(elements(transpose(m, 0, 1, arenas->heap)), (std::vector<float>{0, 3, 1, 4, 2, 5}));
  const Tensor t = owned(Shape{2, 2, 3}, iota(12));
  // The two innermost axes of the rank-3 tensor, counted from the end.
  const Tensor swapped = transpose(t, -1, -2, arenas->stack);
  EXPECT_EQ(swapped.padded_shape().sizes, (Sizes{1, 2, 3, 2}));
  EXPECT_EQ(elements(swapped), (std::vector<float>{0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11}));
  EXPECT_INVARIANT(transpose(t, 0, 3, arenas->stack), "Axis 3 is out of range for rank 3");
}

TEST_F(Ops, PadSurroundsTheLastTwoAxesWithZeros) {
  {
    // Stale values where the padded tensor will go.
    Tensor stale = Tensor::empty_in(arenas->stack, Shape{64});
    for (float& v : stale.as_mut_slice()) v = 9.0f;
  }
  const Tensor t = owned(Shape{1, 1, 2, 3}, iota(6, 1.0f));
  // The first two pad values apply before and after the last axis: 3 columns become 1 + 3 + 1 = 5.
  const Tensor frequency = pad(t, {1, 1, 0, 0}, arenas->stack);
  EXPECT_EQ(frequency.padded_shape().sizes, (Sizes{1, 1, 2, 5}));
  EXPECT_EQ(elements(frequency), (std::vector<float>{0, 1, 2, 3, 0, 0, 4, 5, 6, 0}));

  // The last two apply before and after the second-last axis: each channel's single row gets 2
  // zero rows before it, and the last axis gets 1 zero column after, so [2, 1, 2] becomes [2, 3,
  // 3].
  const Tensor time = pad(owned(Shape{2, 1, 2}, iota(4, 1.0f)), {0, 1, 2, 0}, arenas->stack);
  EXPECT_EQ(time.padded_shape().sizes, (Sizes{1, 2, 3, 3}));
  EXPECT_EQ(elements(time),
            (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0}));
  EXPECT_INVARIANT(pad(owned(Shape{3}, iota(3)), {1, 1, 0, 0}, arenas->stack),
                   "pad needs a tensor of rank 2 to 4, not 1");
}

TEST_F(Ops, ConcatJoinsAlongOneAxis) {
  const Tensor a = owned(Shape{1, 2, 5}, iota(10));
  const Tensor b = owned(Shape{1, 3, 5}, iota(15, 10.0f));
  // Axis -2 of a rank-3 tensor: 2 + 3 rows of 5 give 25 consecutive values.
  const Tensor rows = concat(a, b, -2, arenas->heap);
  EXPECT_EQ(rows.padded_shape().sizes, (Sizes{1, 1, 5, 5}));
  EXPECT_EQ(elements(rows), iota(25));
  // Joining on axis 2 needs the other axes to agree, and axis 1 has 2 rows against 3.
  EXPECT_INVARIANT(concat(a, b, 2, arenas->heap), "concat sizes differ on axis 1: 2 and 3");
  EXPECT_INVARIANT(concat(a, owned(Shape{2, 5}, iota(10)), 0, arenas->heap),
                   "concat needs tensors of the same rank, not 3 and 2");

  // Along the last axis, with a transposed (non-contiguous) second operand.
  const Tensor left = owned(Shape{2, 1}, {0, 3});
  const Tensor right = owned(Shape{2, 2}, {1, 4, 2, 5});
  // The transposed right operand reads [[1, 2], [4, 5]], so each joined row continues [0] and [3]
  // to give 0 to 5.
  const Tensor joined = concat(left, transpose_view(right, 0, 1), 1, arenas->stack);
  EXPECT_EQ(elements(joined), iota(6));
}

TEST_F(Ops, CopyIntoAColumnOfALargerTensor) {
  Tensor dst = Tensor::zeros_in(arenas->stack, Shape{3, 4});
  Tensor column = slice(dst, {Range{}, Range{2, 3}});
  // The column view is [3, 1], and the three values land at offsets 2, 6 and 10 of dst.
  copy_into(column, owned(Shape{3, 1}, {7, 8, 9}));
  EXPECT_EQ(elements(dst), (std::vector<float>{0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0}));
  // The shape is compared in padded form, and [1, 3] differs from [3, 1].
  EXPECT_INVARIANT(copy_into(column, owned(Shape{1, 3}, {7, 8, 9})),
                   "Tensor sizes differ: [1, 1, 3, 1] and [1, 1, 1, 3]");
}

TEST_F(Ops, CopyIntoFollowsEveryLayoutOnBothSides) {
  const Tensor t = owned(Shape{2, 3, 4, 5}, iota(120));
  const std::array<size_t, 4> middle_swapped{0, 2, 1, 3};
  const std::array<size_t, 4> reversed{3, 2, 1, 0};
  // The first three elements of t seen as [3, 1, 1, 1] with arbitrary steps
  // over the unit axes.
  const Tensor unit_axes = t.view().with_layout(Shape{3, 1, 1, 1}, Strides{{1, 7, 11, 13}});
  const Tensor sources[] = {t.view(), permute_view(t, middle_swapped), transpose_view(t, 2, 3),
                            permute_view(t, reversed), unit_axes.view()};
  for (const Tensor& source : sources) {
    const Sizes n = source.padded_shape().sizes;
    // Into a contiguous tensor, and into one inset by a column on each side
    // of a wider one, whose other elements must stay as they are.
    Tensor wide = Tensor::empty_in(arenas->heap, Shape{n[0], n[1], n[2], n[3] + 2});
    for (float& v : wide.as_mut_slice()) v = -1.0f;
    // Columns 1 to n[3] of every row: the inset shares wide's row stride.
    Tensor inset = slice(wide, {{}, {}, {}, {1, static_cast<int64_t>(n[3]) + 1}});
    Tensor flat = Tensor::empty_in(arenas->heap, source.padded_shape());
    copy_into(flat, source);
    copy_into(inset, source);
    for (size_t i0 = 0; i0 < n[0]; ++i0) {
      for (size_t i1 = 0; i1 < n[1]; ++i1) {
        for (size_t i2 = 0; i2 < n[2]; ++i2) {
          for (size_t i3 = 0; i3 < n[3] + 2; ++i3) {
            // Columns 0 and n[3] + 1 are the border, and they must keep -1.
            const bool inside = i3 >= 1 && i3 <= n[3];
            const float expected = inside ? source.at(i0, i1, i2, i3 - 1) : -1.0f;
            ASSERT_EQ(wide.at(i0, i1, i2, i3), expected) << i0 << i1 << i2 << i3;
            if (inside) {
              ASSERT_EQ(flat.at(i0, i1, i2, i3 - 1), expected);
            }
          }
        }
      }
    }
  }
}

TEST_F(Ops, AddAssignOverContiguousAndStridedOperands) {
  Tensor a = owned(Shape{2, 3}, iota(6));
  add_assign(a, owned(Shape{2, 3}, iota(6, 10.0f)));
  // 0..5 plus 10..15, element by element.
  EXPECT_EQ(elements(a), (std::vector<float>{10, 12, 14, 16, 18, 20}));

  Tensor b = owned(Shape{2, 2}, {0, 0, 0, 0});
  add_assign(b, transpose_view(owned(Shape{2, 2}, {1, 2, 3, 4}), 0, 1));
  // The transposed rhs reads [[1, 3], [2, 4]].
  EXPECT_EQ(elements(b), (std::vector<float>{1, 3, 2, 4}));
  EXPECT_INVARIANT(add_assign(b, a), "Tensor sizes differ: [1, 1, 2, 2] and [1, 1, 2, 3]");
  const Tensor weight = owned(Shape{2, 2}, {1, 2, 3, 4});
  // A view of a const tensor cannot be written through.
  Tensor read_only = weight.view();
  EXPECT_INVARIANT(add_assign(read_only, b), "Cannot write through a read-only tensor");
}

TEST_F(Ops, ProductBroadcastsUnitAxes) {
  const Tensor row = owned(Shape{1, 1, 1, 6}, iota(6));
  const Tensor twice = owned(Shape{1, 2, 1, 6}, iota(12, 1.0f));
  // The unit axis 1 of row is repeated across twice's 2 channels.
  const Tensor p = mul(row, twice, arenas->heap);
  EXPECT_EQ(p.padded_shape().sizes, (Sizes{1, 2, 1, 6}));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t k = 0; k < 6; ++k)
      EXPECT_EQ(p.at(0, c, 0, k), row.at(0, 0, 0, k) * twice.at(0, c, 0, k));
  }
  // Both ways at once, and across ranks: [3, 1] × [4] is [3, 4].
  const Tensor outer =
      mul(owned(Shape{3, 1}, {1, 2, 3}), owned(Shape{4}, {1, 10, 100, 1000}), arenas->stack);
  // The result takes the larger rank of the two operands.
  EXPECT_EQ(outer.ndim(), 2u);
  EXPECT_EQ(elements(outer),
            (std::vector<float>{1, 10, 100, 1000, 2, 20, 200, 2000, 3, 30, 300, 3000}));
  EXPECT_EQ(elements(mul(row, row, arenas->stack)), (std::vector<float>{0, 1, 4, 9, 16, 25}));
  // Padded axis 3 holds 6 and 3, and neither is 1.
  EXPECT_INVARIANT(mul(row, owned(Shape{2, 3}, iota(6)), arenas->stack),
                   "Cannot broadcast sizes 6 and 3 on padded axis 3");
}

TEST_F(Ops, ScalarProductAndQuotientInPlace) {
  Tensor t = owned(Shape{2, 3}, iota(6));
  mul_scalar(t, 2.0f);
  EXPECT_EQ(elements(t), (std::vector<float>{0, 2, 4, 6, 8, 10}));
  // Column 1 only, as a strided view into t.
  Tensor column = slice(t, {Range{}, Range{1, 2}});
  div_scalar(column, 4.0f);
  // Only 2 and 8 change, to 0.5 and 2.
  EXPECT_EQ(elements(t), (std::vector<float>{0, 0.5f, 4, 6, 2, 10}));
  // Floating-point division: 0.5 and 2 over zero become +infinity, while column 0 is untouched.
  div_scalar(column, 0.0f);
  EXPECT_EQ(t.at(0, 0, 0, 0), 0.0f);
  EXPECT_EQ(t.at(0, 0, 1, 1), std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace oxa::morvak
