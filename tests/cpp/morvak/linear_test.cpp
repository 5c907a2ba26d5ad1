/*
 * Tests the Linear and GroupedLinear layers against golden reference data that is loaded by name,
 * and checks that their create factories reject weights that do not fit the requested sizes, each
 * with a specific message. Each layer is built from golden tensor views through a factory result
 * that carries either the layer or an error message. Outputs go to a LayerArenas heap arena and
 * are compared either with stored outputs under kLinearTolerance or, element for element, with
 * another forward pass over the same values laid out differently. Output tensors live in inner
 * blocks so that the arena checks afterwards can confirm every allocation was given back.
 */
#include "morvak/layers/linear.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/layers/views.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"
#include "support/golden.h"
#include "support/layer_arenas.h"

namespace oxa::morvak {
namespace {

using testing::expect_matches;
using testing::Golden;
using testing::LayerArenas;
using testing::Tolerance;

// A single tolerance pair for every golden comparison in this file.
constexpr Tolerance kLinearTolerance{1e-6, 1e-5};

Linear make_linear(const LinearParams& weights) {
  // The sizes come from the weight itself: size(0) is passed as the input size and size(1) as the
  // output size, so a [5, 3] weight maps 5 inputs to 3 outputs.
  auto linear = Linear::create(weights, weights.weight.size(0), weights.weight.size(1));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  EXPECT_TRUE(linear.ok()) << linear.error().message;
  return std::move(linear.value());
}

TEST(Linear, KeepsTheLeadingAxesOfARank4Input) {
  const Golden golden("linear");
  const Linear linear = make_linear({golden.view("weight"), golden.view("bias")});
  LayerArenas arenas;
  {
    Tensor y = linear.forward(golden.view("input"), arenas.heap());
    EXPECT_EQ(y.storage(), Tensor::Storage::HeapArena);
    expect_matches(y, golden, "output", kLinearTolerance);
  }
  // Checks that nothing is left in the arenas once y is gone.
  arenas.expect_empty();
}

TEST(Linear, AcceptsAnyWeightStridesAndNonContiguousInputs) {
  const Golden golden("linear");
  LayerArenas arenas;
  // The weight stored transposed and read through a transposed view.
  const Tensor stored = transpose(golden.view("weight"), 0, 1, arenas.stack());
  // Holds the same logical values as the golden weight, but through swapped strides over a
  // transposed copy.
  const Linear linear = make_linear({transpose_view(stored, 0, 1), golden.view("bias")});

  // The input [2, 2, 3, 5] as [4, 3, 5], and the same values laid out [3, 4, 5]
  // and seen through a non-contiguous transposed view.
  const Tensor input = reshape(golden.view("input"), {4, 3, 5});
  // A contiguous [3, 4, 5] copy; viewing it transposed gives back the logical [4, 3, 5] input with
  // non-contiguous strides.
  const Tensor swapped = transpose(input, 0, 1, arenas.stack());
  const Tensor strided = transpose_view(swapped, 0, 1);
  ASSERT_FALSE(strided.is_contiguous());
  {
    // The reference is the forward pass over the contiguous input, so the checks below compare
    // layouts and not tolerances.
    const Tensor expected = linear.forward(input.view(), arenas.heap());
    const Tensor y = linear.forward(strided.view(), arenas.heap());
    ASSERT_EQ(y.padded_shape(), expected.padded_shape());
    // Exact equality: the result must not depend on how the input is strided.
    for (size_t i = 0; i < y.numel(); ++i) EXPECT_EQ(y.data()[i], expected.data()[i]) << i;
    // Rank-2 rows read through a transposed view go to the product as they are.
    const Tensor columns =
        transpose(matrix_view(reshape(input.view(), {12, 5})), 0, 1, arenas.heap());
    // The [12, 5] rows are copied as a [5, 12] heap tensor and read back through a transposed
    // view, which makes a strided rank-2 operand.
    const Tensor y2 = linear.forward(transpose_view(columns, 0, 1), arenas.heap());
    for (size_t i = 0; i < y2.numel(); ++i) EXPECT_EQ(y2.data()[i], expected.data()[i]) << i;
  }
  // Only the heap is checked, because stored and swapped still hold stack memory at this point.
  EXPECT_EQ(arenas.heap().used(), 0u);
}

TEST(Linear, ForwardIntoWritesAColumnRangeAndRefusesOtherRanks) {
  const Golden golden("linear");
  // No bias, so the written columns hold the plain product.
  const Linear linear = make_linear({golden.view("weight"), std::nullopt});
  LayerArenas arenas;
  const Tensor rows = reshape(golden.view("input"), {12, 5});
  Tensor wide = Tensor::zeros_in(arenas.heap(), Shape{12, 7});
  // Full rows and columns 2 to 4 of wide: a [12, 3] view that shares wide's storage.
  Tensor columns = slice(wide, {{}, {2, 5}});
  linear.forward_into(matrix_view(rows.view()), columns);
  const Tensor expected = linear.forward(matrix_view(rows.view()), arenas.heap());
  for (size_t i = 0; i < 12; ++i) {
    for (size_t j = 0; j < 7; ++j) {
      // Columns 0, 1, 5 and 6 must stay at the zeros they were created with; column j of the slice
      // corresponds to j - 2 of the forward output.
      const float want = j >= 2 && j < 5 ? expected.at(0, 0, i, j - 2) : 0.0f;
      EXPECT_EQ(wide.at(0, 0, i, j), want) << i << ", " << j;
    }
  }
  // forward_into takes rank-2 inputs here, and a rank-4 input is refused as an invariant
  // violation.
  EXPECT_INVARIANT(linear.forward_into(golden.view("input"), columns),
                   "4-dimensional inputs are not supported");
}

TEST(Linear, RefusesWeightsThatDoNotFitItsSizes) {
  const Golden golden("linear");
  const Tensor weight = golden.view("weight");  // [5, 3]
  const Tensor bias = golden.view("bias");      // 3 values
  // Only four floats back a tensor that claims [5, 3]; its last element lies at offset 4 * 3 + 2 =
  // 14.
  const std::array<float, 4> data{};
  const Tensor short_weight =
      Tensor::borrowed(data.data(), data.size(), Shape{5, 3}, Strides::contiguous(Shape{5, 3}));
  struct Case {
    LinearParams weights;
    size_t in, out;
    const char* message;
  };
  // Cases in order: the sizes swapped, a rank-1 tensor given as the weight, a wrong output size,
  // and a weight whose strides reach past its data.
  const Case cases[] = {
      {{weight.view(), std::nullopt}, 3, 5, "Linear weight has shape [5, 3], expected [3, 5]"},
      {{bias.view(), std::nullopt}, 1, 3, "Linear weight has shape [3], expected [1, 3]"},
      {{weight.view(), bias.view()}, 5, 4, "Linear weight has shape [5, 3], expected [5, 4]"},
      {{short_weight.view(), std::nullopt},
       5,
       3,
       "Linear weight does not fit its data: Element index out of bounds: the len is 4 but the "
       "index is 14"},
  };
  for (const Case& c : cases) {
    const auto linear = Linear::create(c.weights, c.in, c.out);
    ASSERT_FALSE(linear.ok());
    EXPECT_EQ(linear.error().message, c.message);
  }
  // The weight fits here, so the only failure left is a bias that is not a vector of 3 values.
  const auto linear = Linear::create({weight.view(), golden.view("input")}, 5, 3);
  ASSERT_FALSE(linear.ok());
  EXPECT_EQ(linear.error().message, "Linear bias has shape [2, 2, 3, 5], expected 3 values");
}

// Builds three groups from the golden entries weight0 to weight2 and attaches biasN only where the
// golden file has it.
GroupedLinearParams group_weights(const Golden& golden) {
  GroupedLinearParams params;
  for (size_t g = 0; g < 3; ++g) {
    const std::string index = std::to_string(g);
    LinearParams& linear =
        params.linears[g].emplace(LinearParams{golden.view("weight" + index), std::nullopt});
    if (golden.has("bias" + index)) linear.bias = golden.view("bias" + index);
  }
  return params;
}

TEST(GroupedLinear, EachGroupMapsItsColumnsForRank2And3Inputs) {
  const Golden golden("grouped_linear");
  // With 12 inputs, 9 outputs and 3 groups, each group maps 4 columns to 3.
  auto layer = GroupedLinear::create(12, 9, 3, group_weights(golden));
  ASSERT_TRUE(layer.ok()) << layer.error().message;
  LayerArenas arenas;
  {
    const Tensor y = layer->forward(golden.view("input"), arenas.heap());
    expect_matches(y, golden, "output", kLinearTolerance);
    // The same rows as a rank-2 column range of a wider tensor.
    Tensor wide = Tensor::zeros_in(arenas.heap(), Shape{6, 20});
    // The 12 input columns sit at offsets 3 to 14 of each 20-wide row, so the rows are strided.
    Tensor inner = slice(wide, {{}, {3, 15}});
    copy_into(inner, matrix_view(reshape(golden.view("input"), {6, 12})));
    // Reads through a new slice of wide; inner has already been filled by copy_into.
    const Tensor y2 = layer->forward(slice(wide, {{}, {3, 15}}), arenas.heap());
    ASSERT_EQ(y2.padded_shape(), (Shape{6, 9}));
    // Bit-for-bit equality with the contiguous rank-3 result, element by element.
    for (size_t i = 0; i < y2.numel(); ++i) EXPECT_EQ(y2.data()[i], y.data()[i]) << i;
  }
  arenas.expect_empty();
  // A rank-4 input is refused even though it holds the same rows.
  EXPECT_INVARIANT(layer->forward(reshape(golden.view("input"), {1, 1, 6, 12}), arenas.heap()),
                   "4-dimensional inputs are not supported");
}

TEST(GroupedLinear, RefusesBadGroupsAndMissingWeights) {
  const Golden golden("grouped_linear");
  GroupedLinearParams weights = group_weights(golden);
  struct Case {
    size_t input, hidden, groups;
    const char* message;
  };
  // Cases in order: group counts below and above 1 to 8, 10 outputs not divisible by 3, weights of
  // shape [4, 3] where 4 → 4 groups need [4, 4], and a fourth group that group_weights never
  // fills.
  const Case cases[] = {
      {12, 9, 0, "GroupedLinear has 0 groups, expected 1 to 8"},
      {12, 9, 9, "GroupedLinear has 9 groups, expected 1 to 8"},
      {12, 10, 3, "GroupedLinear sizes 12 -> 10 are not divisible by 3 groups"},
      {12, 12, 3, "Linear weight has shape [4, 3], expected [4, 4]"},
      {16, 12, 4, "Params should exist"},
  };
  for (const Case& c : cases) {
    const auto layer = GroupedLinear::create(c.input, c.hidden, c.groups, weights);
    ASSERT_FALSE(layer.ok());
    EXPECT_EQ(layer.error().message, c.message);
  }
  // A missing middle group fails the same way as a missing last one.
  weights.linears[1].reset();
  const auto layer = GroupedLinear::create(12, 9, 3, weights);
  ASSERT_FALSE(layer.ok());
  EXPECT_EQ(layer.error().message, "Params should exist");
}

}  // namespace
}  // namespace oxa::morvak
