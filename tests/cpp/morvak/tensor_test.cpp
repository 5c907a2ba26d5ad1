/*
 * Covers the core Shape, Strides and Tensor types. Shapes hold one to four logical sizes padded on
 * the left with ones, strides always have four entries, and element access by four indices is
 * checked against the len of the addressed data. The tests cover borrowed, owned and arena
 * storage, how writability carries through views, slices and moves, and slice bounds. The
 * TensorInArena fixture shares one Arenas per test, with a 256-byte persistent region, and checks
 * stack slot bookkeeping, heap release and persistent exhaustion.
 */
#include "morvak/tensor/tensor.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "morvak/arena/arenas.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"

namespace oxa::morvak {
namespace {

// The values 0, 1, …, n - 1 as floats.
std::vector<float> iota(size_t n) {
  std::vector<float> values(n);
  std::iota(values.begin(), values.end(), 0.0f);
  return values;
}

TEST(Shape, PadsOnTheLeftAndKeepsTheLogicalSizes) {
  const Shape shape{5};
  EXPECT_EQ(shape.ndim, 1u);
  EXPECT_EQ(shape.sizes, (std::array<size_t, 4>{1, 1, 1, 5}));
  EXPECT_EQ(std::vector<size_t>(shape.logical().begin(), shape.logical().end()),
            std::vector<size_t>{5});
  // The padding axes take the outermost logical extent; for [2, 3, 4], axis 0's stride is 2 * 12 =
  // 24.
  EXPECT_EQ(Strides::contiguous(shape).values, (std::array<size_t, 4>{5, 5, 5, 1}));
  EXPECT_EQ(Strides::contiguous(Shape{2, 3, 4}).values, (std::array<size_t, 4>{24, 12, 4, 1}));
  // Negative axes count from the end.
  EXPECT_EQ((Shape{2, 3, 4}.size(-1)), 4u);
  EXPECT_EQ((Shape{2, 3, 4}.size(0)), 2u);
}

TEST(Shape, RankAndAxisViolations) {
  EXPECT_INVARIANT(Shape({1, 2, 3, 4, 5}), "ndim must be between 1 and 4");
  EXPECT_INVARIANT(Shape::from_dims({}), "ndim must be between 1 and 4");
  // A padded shape of rank 5 can be built, but logical() refuses it.
  EXPECT_INVARIANT(Shape::padded(5, {1, 1, 1, 1}).logical(), "Shape rank 5 exceeds 4");
  EXPECT_INVARIANT((Shape{2, 3}.size(2)), "Axis 2 is out of range for rank 2");
  EXPECT_INVARIANT((Shape{2, 3}.size(-3)), "Axis -3 is out of range for rank 2");
  // SIZE_MAX times 2 cannot be represented as a count.
  EXPECT_INVARIANT(Shape({SIZE_MAX, 2}).numel(), "Element count overflows");
}

TEST(Tensor, ContiguityComparesOnlyTheLogicalStrides) {
  const std::vector<float> values = iota(12);
  // For rank 1 only the last stride counts, so the others may be anything.
  const Tensor vector = Tensor::borrowed(values.data(), 5, Shape{5}, Strides{{99, 7, 0, 1}});
  EXPECT_TRUE(vector.is_contiguous());

  const Tensor matrix = Tensor::borrowed(values.data(), 12, Shape{3, 4}, Strides{{0, 0, 4, 1}});
  EXPECT_TRUE(matrix.is_contiguous());
  const Tensor transposed = Tensor::borrowed(values.data(), 12, Shape{4, 3}, Strides{{0, 0, 1, 4}});
  EXPECT_FALSE(transposed.is_contiguous());
  // Offset 2 * 1 + 1 * 4 = 6.
  EXPECT_EQ(transposed.at(0, 0, 2, 1), values[2 + 4]);
}

TEST(Tensor, BorrowedWeightsAreReadOnlyAndSurviveTheirTensor) {
  const std::vector<float> file = iota(6);
  {
    Tensor weight = Tensor::borrowed(file.data(), 6, Shape{2, 3}, Strides::contiguous(Shape{2, 3}));
    EXPECT_EQ(weight.storage(), Tensor::Storage::Borrowed);
    EXPECT_FALSE(weight.writable());
    // Both mutable accessors refuse a read-only tensor.
    EXPECT_INVARIANT(weight.mut_data(), "Cannot write through a read-only tensor");
    EXPECT_INVARIANT(weight.mut_at(0, 0, 1, 1), "Cannot write through a read-only tensor");
    // Neither a view nor a slice nor a move makes the weight writable.
    EXPECT_FALSE(weight.view().writable());
    const std::array<Range, 2> rows{Range{0, 1}, Range{}};
    EXPECT_FALSE(slice(weight, rows).writable());
    Tensor moved = std::move(weight);
    EXPECT_FALSE(moved.writable());
    EXPECT_EQ(moved.at(0, 0, 1, 2), 5.0f);
  }
  // Destroying the borrowed tensor leaves the caller's data unchanged.
  EXPECT_EQ(file, iota(6));
}

TEST(Tensor, WritableBorrowedAndViewsWriteThroughToTheBuffer) {
  std::vector<float> buffer(6, 0.0f);
  Tensor window =
      Tensor::borrowed_mut(buffer.data(), 6, Shape{2, 3}, Strides::contiguous(Shape{2, 3}));
  // Offset 1 * 3 + 2 = 5 in the caller's buffer.
  window.mut_at(0, 0, 1, 2) = 4.0f;
  const std::array<Range, 2> column{Range{}, Range{1, 2}};
  Tensor view = slice(window, column);
  EXPECT_TRUE(view.writable());
  // The slice starts at buffer[1], so its (0, 0) is buffer[1].
  view.mut_at(0, 0, 0, 0) = 7.0f;
  EXPECT_EQ(buffer, (std::vector<float>{0, 7, 0, 0, 0, 4}));
  // A slice of a const writable tensor is read-only.
  EXPECT_FALSE(slice(std::as_const(window), column).writable());
}

TEST(Tensor, OwnedZerosAreContiguousAndWritable) {
  Tensor t = Tensor::zeros(Shape{2, 3, 4});
  EXPECT_EQ(t.storage(), Tensor::Storage::Owned);
  EXPECT_EQ(t.len(), 24u);
  EXPECT_TRUE(t.is_contiguous());
  // Owned storage is aligned to 64 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.data()) % 64, 0u);
  for (float v : t.as_slice()) EXPECT_EQ(v, 0.0f);
  // Index 23 is (0, 1, 2, 3): 1 * 12 + 2 * 4 + 3.
  t.as_mut_slice()[23] = 1.0f;
  EXPECT_EQ(t.at(0, 1, 2, 3), 1.0f);

  Tensor moved = std::move(t);
  EXPECT_EQ(moved.storage(), Tensor::Storage::Owned);
  // A moved-from tensor has len 0 and a null data pointer.
  EXPECT_EQ(t.len(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(t.data(), nullptr);
}

TEST(Tensor, ElementAccessIsBoundsChecked) {
  const std::vector<float> values = iota(6);
  // A shape larger than the data it addresses, as a mismatched reshape leaves.
  const Tensor t =
      Tensor::borrowed(values.data(), 6, Shape{4, 2}, Strides::contiguous(Shape{4, 2}));
  // Offset 2 * 2 + 1 = 5 is within the 6 values.
  EXPECT_EQ(t.at(0, 0, 2, 1), 5.0f);
  EXPECT_INVARIANT(t.at(0, 0, 3, 0), "Element index out of bounds: the len is 6");
  // check_bounds reports the last element's offset, 3 * 2 + 1 = 7.
  EXPECT_INVARIANT(t.check_bounds(),
                   "Element index out of bounds: the len is 6 but the index is 7");
  const Tensor huge =
      Tensor::borrowed(values.data(), 6, Shape{2, 2}, Strides{{0, 0, SIZE_MAX / 2, 1}});
  EXPECT_INVARIANT(huge.at(0, 0, 3, 0), "Element index out of bounds: the len is 6");
}

TEST(Slice, NegativeAndOpenBoundsOfAMatrix) {
  const std::vector<float> values = iota(24);
  const Tensor t =
      Tensor::borrowed(values.data(), 24, Shape{4, 6}, Strides::contiguous(Shape{4, 6}));
  // -1 ends one before the last row, giving rows 1 and 2; kOpen runs to the end, giving columns 2
  // to 5.
  const std::array<Range, 2> ranges{Range{1, -1}, Range{2, Range::kOpen}};
  const Tensor view = slice(t, ranges);

  EXPECT_EQ(view.ndim(), 2u);
  EXPECT_EQ(view.padded_shape().sizes, (std::array<size_t, 4>{1, 1, 2, 4}));
  EXPECT_EQ(view.strides(), t.strides());
  EXPECT_EQ(view.data(), values.data() + 1 * 6 + 2);
  // One past the offset of its last element, (1, 3): 6 + 3 + 1.
  EXPECT_EQ(view.len(), 10u);
  // Rows are 6 apart but only 4 wide.
  EXPECT_FALSE(view.is_contiguous());
  // The view's (1, 3) is the parent's (2, 5).
  EXPECT_EQ(view.at(0, 0, 1, 3), values[2 * 6 + 5]);
}

TEST(Slice, RangesOutsideTheParentAreViolations) {
  const std::vector<float> values = iota(24);
  const Tensor t =
      Tensor::borrowed(values.data(), 24, Shape{4, 6}, Strides::contiguous(Shape{4, 6}));
  const std::array<Range, 2> past_end{Range{0, 5}, Range{}};
  // A range that runs past the axis and a range that runs backwards are both out of bounds.
  EXPECT_INVARIANT(slice(t, past_end), "Slice range 0..5 is out of bounds for axis 0 of size 4");
  const std::array<Range, 2> reversed{Range{3, 1}, Range{}};
  EXPECT_INVARIANT(slice(t, reversed), "Slice range 3..1 is out of bounds for axis 0 of size 4");
  const std::array<Range, 1> too_few{Range{}};
  EXPECT_INVARIANT(slice(t, too_few), "slice needs one range per axis: 1 ranges for rank 2");

  // The ranges fit the shape but not the data behind it.
  const Tensor short_data = Tensor::borrowed(values.data(), 10, Shape{4, 6}, t.strides());
  const std::array<Range, 2> last_row{Range{3, 4}, Range{}};
  EXPECT_INVARIANT(slice(short_data, last_row), "Slice lies outside the tensor's 10 elements");

  const std::array<Range, 2> empty{Range{2, 2}, Range{}};
  // An empty range gives a slice of len 0 rather than a violation.
  EXPECT_EQ(slice(t, empty).len(), 0u);
}

class TensorInArena : public ::testing::Test {
 protected:
  // A 256-byte persistent arena, as the exhaustion message below shows.
  std::unique_ptr<Arenas> arenas = std::move(Arenas::create(256, 1024, 1024).value());
};

TEST_F(TensorInArena, DroppingGivesTheMemoryBack) {
  {
    Tensor a = Tensor::zeros_in(arenas->stack, Shape{2, 3});
    Tensor b = Tensor::empty_in(arenas->stack, Shape{5});
    EXPECT_EQ(a.storage(), Tensor::Storage::StackArena);
    // top counts the stack slots in use, one per tensor.
    EXPECT_EQ(arenas->stack.top(), 2u);
    Tensor moved = std::move(a);  // hands the slot over without releasing it
    // live holds one bit per slot.
    EXPECT_EQ(arenas->stack.live(), 0b11u);
    moved = std::move(b);  // releases slot 0, takes slot 1
    EXPECT_EQ(arenas->stack.live(), 0b10u);
    EXPECT_EQ(moved.size(0), 5u);
  }
  EXPECT_EQ(arenas->stack.used(), 0u);
  EXPECT_EQ(arenas->stack.top(), 0u);
  {
    Tensor h = Tensor::zeros_in(arenas->heap, Shape{4, 4});
    EXPECT_EQ(h.storage(), Tensor::Storage::HeapArena);
    // 16 floats of 4 bytes.
    EXPECT_EQ(arenas->heap.used(), 64u);
  }
  EXPECT_EQ(arenas->heap.used(), 0u);
  EXPECT_EQ(arenas->heap.block_count(), 1u);
}

TEST_F(TensorInArena, ZerosOverwritesStaleData) {
  {
    Tensor stale = Tensor::empty_in(arenas->heap, Shape{8});
    // Leaves written data in heap memory before it is released.
    std::fill(stale.as_mut_slice().begin(), stale.as_mut_slice().end(), 3.0f);
  }
  // zeros_in must give zeros even in memory that was written before.
  const Tensor t = Tensor::zeros_in(arenas->heap, Shape{2, 4});
  EXPECT_EQ(t.padded_shape().sizes, (std::array<size_t, 4>{1, 1, 2, 4}));
  EXPECT_EQ(t.strides().values, (std::array<size_t, 4>{8, 8, 4, 1}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.data()) % 64, 0u);
  for (float v : t.as_slice()) EXPECT_EQ(v, 0.0f);
}

TEST_F(TensorInArena, PersistentTensorsAreWritableBorrowedZeros) {
  Tensor state = Tensor::empty_in(arenas->persistent, Shape{2, 8});
  // Persistent memory comes back as writable borrowed storage, already zeroed.
  EXPECT_EQ(state.storage(), Tensor::Storage::Borrowed);
  EXPECT_TRUE(state.writable());
  for (float v : state.as_slice()) EXPECT_EQ(v, 0.0f);
  // 2 * 8 floats of 4 bytes.
  EXPECT_EQ(arenas->persistent.used(), 64u);
  // 64 floats need 256 bytes, but only 256 - 64 = 192 remain.
  EXPECT_INVARIANT(Tensor::empty_in(arenas->persistent, Shape{64}),
                   "Persistent arena exhausted: 256 bytes requested, 64 of 256 bytes used");
}

TEST_F(TensorInArena, ContiguousCopyOfATransposedView) {
  const std::vector<float> values = iota(12);
  const Tensor transposed = Tensor::borrowed(values.data(), 12, Shape{4, 3}, Strides{{0, 0, 1, 4}});
  const Tensor copy = Tensor::contiguous_in(arenas->stack, transposed);
  EXPECT_EQ(copy.padded_shape(), transposed.padded_shape());
  // The copy is row-major [4, 3].
  EXPECT_EQ(copy.strides().values[2], 3u);
  EXPECT_EQ(copy.strides().values[3], 1u);
  EXPECT_TRUE(copy.is_contiguous());
  // Row i of the copy is column i of the [3, 4] source.
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(copy.at(0, 0, i, j), values[j * 4 + i]);
  }
}

TEST_F(TensorInArena, AllocationNeedsARankOfOneToFour) {
  // An empty shape is refused before anything is allocated.
  EXPECT_INVARIANT(Tensor::empty_in(arenas->stack, Shape()), "ndim must be between 1 and 4");
  const std::vector<float> values = iota(6);
  const Tensor too_long =
      Tensor::borrowed(values.data(), 6, Shape{4, 2}, Strides::contiguous(Shape{4, 2}));
  EXPECT_INVARIANT(Tensor::contiguous_in(arenas->stack, too_long),
                   "Element index out of bounds: the len is 6 but the index is 7");
  // The failed copy leaves no stack allocation behind.
  EXPECT_EQ(arenas->stack.used(), 0u);
}

}  // namespace
}  // namespace oxa::morvak
