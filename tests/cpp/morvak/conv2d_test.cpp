/*
 * Checks Conv2d and BatchNorm2d against golden reference outputs. Conv2d::create validates the
 * configuration and weights and fixes a Strategy (General, Grouped or Depthwise), which forward
 * then uses. forward accepts 4D or 3D views, strided or not, and takes its output from the arena
 * it is given. LayerArenas supplies the arenas, and tests scope their output tensors so
 * expect_empty can confirm every allocation was returned. BatchNorm2d normalises with running
 * statistics and reuses its input's storage when the input lives in an arena.
 */
#include "morvak/layers/conv2d.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "morvak/layers/batch_norm_2d.h"
#include "morvak/layers/views.h"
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

constexpr Tolerance kConvTolerance{2e-6, 1e-5};
constexpr Tolerance kBatchNormTolerance{1e-6, 2e-6};

// Conv2dConfig is filled positionally, so the keys must stay in the order of its fields.
Conv2dConfig config_of(const Golden& golden) {
  auto get = [&](const char* key) { return static_cast<size_t>(golden.integer(key)); };
  return Conv2dConfig{get("in_channels"), get("out_channels"), get("groups"),    get("kernel_h"),
                      get("kernel_w"),    get("stride_h"),     get("stride_w"),  get("padding_h"),
                      get("padding_w"),   get("dilation_h"),   get("dilation_w")};
}

struct ConvCase {
  const char* name;
  Conv2d::Strategy strategy;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.name; }

class ConvGolden : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvGolden, EveryStrategyMatchesTheReference) {
  const Golden golden(GetParam().name);
  Conv2dParams weights{golden.view("weight"), std::nullopt};
  // Only golden cases that carry a bias get one.
  if (golden.has("bias")) weights.bias = golden.view("bias");
  auto conv = Conv2d::create(config_of(golden), weights);
  ASSERT_TRUE(conv.ok()) << conv.error().message;
  // create picks the strategy from the configuration, and each case names the one it must pick.
  EXPECT_EQ(conv->strategy(), GetParam().strategy);
  LayerArenas arenas;
  {
    const Tensor input = golden.view("input");
    // Outputs come from the stack arena, so y3 is freed before y when the block closes.
    const Tensor y = conv->forward(input.view(), arenas.stack());
    expect_matches(y, golden, "output", kConvTolerance);
    // One sample given as [C, H, W] gives the same values without the batch axis.
    if (input.size(0) == 1) {
      const Tensor y3 = conv->forward(with_rank(input.view(), 3), arenas.stack());
      ASSERT_EQ(y3.ndim(), 3u);
      // The same kernel runs on the same values, so equality is exact rather than within
      // tolerance.
      for (size_t i = 0; i < y.numel(); ++i) EXPECT_EQ(y3.data()[i], y.data()[i]) << i;
    }
  }
  // Both outputs are destroyed by now, so every arena must be back to empty.
  arenas.expect_empty();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvGolden,
    ::testing::Values(ConvCase{"conv_general", Conv2d::Strategy::General},
                      ConvCase{"conv_general_1x1", Conv2d::Strategy::General},
                      ConvCase{"conv_grouped", Conv2d::Strategy::Grouped},
                      ConvCase{"conv_depthwise_1x1", Conv2d::Strategy::Depthwise},
                      ConvCase{"conv_depthwise_1x3", Conv2d::Strategy::Depthwise},
                      ConvCase{"conv_depthwise_1x3_multiplier", Conv2d::Strategy::Depthwise},
                      ConvCase{"conv_depthwise_3x3", Conv2d::Strategy::Depthwise},
                      ConvCase{"conv_depthwise_3x3_strided", Conv2d::Strategy::Depthwise},
                      ConvCase{"conv_depthwise_2x5", Conv2d::Strategy::Depthwise}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conv2d, ReadsStridedInputs) {
  const Golden golden("conv_general");
  const Conv2d conv =
      Conv2d::create(config_of(golden), {golden.view("weight"), golden.view("bias")}).value();
  LayerArenas arenas;
  // The input stored with height and width swapped, read through a view.
  const Tensor stored = transpose(golden.view("input"), 2, 3, arenas.heap());
  const Tensor y = conv.forward(transpose_view(stored, 2, 3), arenas.heap());
  expect_matches(y, golden, "output", kConvTolerance);
}

TEST(Conv2d, RefusesInputsOfOtherRanks) {
  const Golden golden("conv_general_1x1");
  const Conv2d conv =
      Conv2d::create(config_of(golden), {golden.view("weight"), std::nullopt}).value();
  LayerArenas arenas;
  // The same values reshaped into a 4 x 15 matrix give a rank-2 input, which forward rejects.
  EXPECT_INVARIANT(conv.forward(matrix_view(reshape(golden.view("input"), {4, 15})), arenas.heap()),
                   "Conv2D only works for 3D and 4D inputs");
}

TEST(Conv2d, OutputSizeFollowsKernelStrideAndPadding) {
  const Golden golden("conv_depthwise_1x3");  // kernel_w 3, stride_w 2, padding_w 1
  const Conv2d conv =
      Conv2d::create(config_of(golden), {golden.view("weight"), std::nullopt}).value();
  // Width is (in + 2 * padding - kernel) / stride + 1: (9 + 2 - 3) / 2 + 1 = 5, and a single
  // column still yields (1 + 2 - 3) / 2 + 1 = 1.
  EXPECT_EQ(conv.output_width(9), 5u);
  EXPECT_EQ(conv.output_width(1), 1u);
  EXPECT_EQ(conv.output_height(3), 3u);
}

TEST(Conv2d, RefusesConfigurationsAndWeightsThatDoNotFit) {
  const Golden golden("conv_grouped");  // 4 -> 6 channels, 2 groups, kernel 2x3
  const Tensor weight = golden.view("weight");
  const Tensor bias = golden.view("bias");
  const Tensor strided = transpose_view(weight, 2, 3);
  const Conv2dConfig base = config_of(golden);
  struct Case {
    const char* name;
    Conv2dConfig config;
    Conv2dParams weights;
    const char* message;
  };
  // with copies the valid configuration and applies one edit, so each case differs from a working
  // setup in a single field.
  auto with = [&](auto edit) {
    Conv2dConfig c = base;
    edit(c);
    return c;
  };
  // 4 input channels do not divide into 3 groups. With 2 groups each group reads 4 / 2 = 2 input
  // channels, so kernel_w 2 expects [6, 2, 2, 2]. Swapping the kernel sizes expects [6, 2, 3, 2],
  // the transposed view's shape, so that case is refused only for its strides.
  const Case cases[] = {
      {"zero stride",
       with([](Conv2dConfig& c) { c.stride_w = 0; }),
       {weight.view(), bias.view()},
       "Conv2d sizes, strides, dilations and groups must be non-zero"},
      {"zero groups",
       with([](Conv2dConfig& c) { c.groups = 0; }),
       {weight.view(), bias.view()},
       "Conv2d sizes, strides, dilations and groups must be non-zero"},
      {"groups",
       with([](Conv2dConfig& c) { c.groups = 3; }),
       {weight.view(), bias.view()},
       "Conv2d channels 4 -> 6 are not divisible by 3 groups"},
      {"kernel",
       with([](Conv2dConfig& c) { c.kernel_w = 2; }),
       {weight.view(), bias.view()},
       "Conv2d weight has shape [6, 2, 2, 3], expected [6, 2, 2, 2]"},
      {"bias",
       base,
       {weight.view(), weight.view()},
       "Conv2d bias has shape [6, 2, 2, 3], expected 6 values"},
      {"layout",
       with([](Conv2dConfig& c) { std::swap(c.kernel_h, c.kernel_w); }),
       {strided.view(), bias.view()},
       "Conv2d weight is not contiguous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT_FALSE ends the test at the first case that unexpectedly succeeds.
    const auto conv = Conv2d::create(c.config, c.weights);
    ASSERT_FALSE(conv.ok());
    EXPECT_EQ(conv.error().message, c.message);
  }
}

// Owns the four golden tensors, so the views returned by weights() point at storage that stays
// alive while the layers built from them are used in these tests.
struct GoldenNorm {
  explicit GoldenNorm(const Golden& golden)
      : weight(golden.view("weight")),
        bias(golden.view("bias")),
        mean(golden.view("running_mean")),
        var(golden.view("running_var")) {}
  BatchNorm2dParams weights() const {
    return {weight.view(), bias.view(), mean.view(), var.view()};
  }
  Tensor weight, bias, mean, var;
};

TEST(BatchNorm2d, NormalisesWithTheRunningStatistics) {
  const Golden golden("batch_norm");  // channel 0 has running_var 0
  const GoldenNorm norm(golden);
  // The 3 is the channel count that each statistic must match.
  const BatchNorm2d layer = BatchNorm2d::create(norm.weights(), 3).value();
  LayerArenas arenas;
  {
    // A borrowed input is left untouched; an arena input is normalised in place.
    const Tensor y = layer.forward(golden.view("input"), arenas.heap());
    expect_matches(y, golden, "output", kBatchNormTolerance);
    // contiguous_in copies the golden input into the heap arena, which gives forward an input it
    // may overwrite.
    Tensor input = Tensor::contiguous_in(arenas.heap(), golden.view("input"));
    const float* data = input.data();
    const Tensor z = layer.forward(std::move(input), arenas.heap());
    // The output shares the storage of the moved-in input.
    EXPECT_EQ(z.data(), data);
    expect_matches(z, golden, "output", kBatchNormTolerance);
  }
  // Both y and z were released when the block closed.
  arenas.expect_empty();
  const Tensor input = golden.view("input");
  // The first sample alone, reduced to rank 3, is refused: unlike Conv2d, BatchNorm2d does not
  // accept a missing batch axis.
  EXPECT_INVARIANT(layer.forward(with_rank(slice(input, {{0, 1}, {}, {}, {}}), 3), arenas.heap()),
                   "BatchNorm2d expects a 4-dimensional input, got 3");
}

TEST(BatchNorm2d, RefusesStatisticsOfTheWrongLength) {
  const Golden golden("batch_norm");
  const GoldenNorm norm(golden);
  // Asking for 4 channels is refused on weight, which holds 3 values.
  const auto four = BatchNorm2d::create(norm.weights(), 4);
  ASSERT_FALSE(four.ok());
  EXPECT_EQ(four.error().message, "BatchNorm2d weight has shape [3], expected 4 values");
  BatchNorm2dParams weights = norm.weights();
  // Replacing running_var with the [2, 3, 4, 5] input leaves only that statistic at the wrong
  // length.
  weights.running_var = golden.view("input");
  const auto bad = BatchNorm2d::create(weights, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "BatchNorm2d running_var has shape [2, 3, 4, 5], expected 3 values");
}

}  // namespace
}  // namespace oxa::morvak
