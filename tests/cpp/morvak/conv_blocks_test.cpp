/*
 * Tests Conv2dNormAct, a block built from a convolution with an optional pointwise 1×1
 * convolution, an optional BatchNorm2d and an optional activation. It also tests
 * Conv2dNormActPixelShuffle, which spreads convolution channels along the frequency axis. The
 * helpers below turn golden cases into configs and parameter records, and create derives padding,
 * grouping and strategy from the config and refuses weights that do not fit. The tests compare
 * outputs with the references, check the derived settings on a table of small configs, confirm
 * that time padding is causal, and run apply_activation on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/common/conv2d_norm_act_pixelshuffle.h"
#include "morvak/layers/views.h"
#include "morvak/tensor/ops/view.h"
#include "support/golden.h"
#include "support/layer_arenas.h"
#include "support/record_views.h"

namespace oxa::morvak {
namespace {

using testing::expect_matches;
using testing::Golden;
using testing::LayerArenas;
using testing::Tolerance;
using testing::views_of;

constexpr Tolerance kBlockTolerance{5e-6, 1e-5};
// Activations are compared more tightly than whole blocks.
constexpr Tolerance kActivationTolerance{1e-7, 1e-6};

// The golden cases write 5 for "no activation".
std::optional<Activation> activation_of(const Golden& golden) {
  const int64_t value = golden.integer("activation");
  if (value == 5) return std::nullopt;
  // Any other value is cast straight to Activation, so the golden numbering must match the enum's.
  return static_cast<Activation>(value);
}

// A block's weights record from a golden case; absent entries stay absent.
Conv2dNormActParams block_weights(const Golden& golden) {
  auto take = [&](const std::string& key) -> std::optional<Tensor> {
    if (!golden.has(key)) return std::nullopt;
    return golden.view(key);
  };
  // The pointwise and norm members start empty and are filled only when the golden case holds
  // their weights.
  Conv2dNormActParams weights{{golden.view("conv_weight"), take("conv_bias")}, {}, {}};
  if (golden.has("pointwise_weight")) {
    weights.pointwise = Conv2dParams{golden.view("pointwise_weight"), take("pointwise_bias")};
  }
  if (golden.has("norm_weight")) {
    // Once norm_weight is present, all four norm entries are read.
    weights.norm =
        BatchNorm2dParams{golden.view("norm_weight"), golden.view("norm_bias"),
                          golden.view("norm_running_mean"), golden.view("norm_running_var")};
  }
  return weights;
}

Conv2dNormActConfig block_config(const Golden& golden) {
  auto get = [&](const char* key) { return static_cast<size_t>(golden.integer(key)); };
  // Designated initialisers must follow the field order of Conv2dNormActConfig.
  return Conv2dNormActConfig{.kernel_t = get("kernel_t"),
                             .kernel_f = get("kernel_f"),
                             .in_channels = get("in_channels"),
                             .out_channels = get("out_channels"),
                             .lookahead = get("lookahead"),
                             .freq_stride = get("freq_stride"),
                             .dilation = get("dilation"),
                             .activation = activation_of(golden),
                             .freq_pad = golden.flag("freq_pad"),
                             .time_pad = golden.flag("time_pad"),
                             .separable = golden.flag("separable"),
                             .norm = golden.flag("norm")};
}

class BlockGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(BlockGolden, MatchesTheReference) {
  const Golden golden(GetParam());
  auto block = Conv2dNormAct::create(block_config(golden), block_weights(golden));
  ASSERT_TRUE(block.ok()) << block.error().message;
  LayerArenas arenas;
  {
    const Tensor input = golden.view("input");
    // Outputs come from the stack arena, and the inner block ends before expect_empty so both are
    // freed first.
    const Tensor y = block->forward(input.view(), arenas.stack());
    expect_matches(y, golden, "output", kBlockTolerance);
    // Every block case is also run without the batch axis and must give bit-identical values.
    const Tensor y3 = block->forward(with_rank(input.view(), 3), arenas.stack());
    ASSERT_EQ(y3.ndim(), 3u);
    for (size_t i = 0; i < y.numel(); ++i) EXPECT_EQ(y3.data()[i], y.data()[i]) << i;
  }
  arenas.expect_empty();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockGolden,
                         ::testing::Values("block_plain", "block_separable_1x3",
                                           "block_explicit_freq_pad", "block_lookahead_depthwise",
                                           "block_grouped", "block_separable_1x1",
                                           "block_dilated"));

TEST(Conv2dNormAct, DerivesPaddingAndGroupingFromItsConfiguration) {
  struct Case {
    const char* name;
    Conv2dNormActConfig config;
    Conv2dNormAct::Padding padding;
    size_t conv_padding_w;
    size_t groups;
    Conv2d::Strategy strategy;
    bool pointwise;
  };
  // Builds a config with both paddings on and the other fields left default-initialised.
  auto config = [](size_t kt, size_t kf, size_t in, size_t out, bool separable) {
    Conv2dNormActConfig c;
    c.kernel_t = kt;
    c.kernel_f = kf;
    c.in_channels = in;
    c.out_channels = out;
    c.freq_pad = c.time_pad = true;
    c.separable = separable;
    return c;
  };
  Conv2dNormActConfig dilated = config(1, 3, 2, 2, false);
  dilated.dilation = 2;
  Conv2dNormActConfig lookahead = config(3, 3, 2, 2, false);
  lookahead.lookahead = 1;
  // An odd frequency kernel of 3 folds its padding of 1 into the convolution. Kernel 4 needs 3
  // columns, which are placed outside the convolution as 1 and 2. Dilation 2 spreads kernel 3 over
  // 5 columns, so the padding is 2. A time kernel of 3 pads 2 frames before the current one, or 1
  // on each side with lookahead 1.
  const Case cases[] = {
      {"folded", config(1, 3, 2, 2, false), {}, 1, 1, Conv2d::Strategy::General, false},
      {"explicit", config(1, 4, 2, 2, false), {1, 2, 0, 0}, 0, 1, Conv2d::Strategy::General, false},
      {"dilated", dilated, {}, 2, 1, Conv2d::Strategy::General, false},
      {"causal", config(3, 1, 2, 2, false), {0, 0, 2, 0}, 0, 1, Conv2d::Strategy::General, false},
      {"lookahead", lookahead, {0, 0, 1, 1}, 1, 1, Conv2d::Strategy::General, false},
      {"separable", config(1, 3, 16, 16, true), {}, 1, 16, Conv2d::Strategy::Depthwise, true},
      {"separable 1x1", config(1, 1, 16, 16, true), {}, 0, 16, Conv2d::Strategy::Depthwise, false},
      {"gcd 1", config(1, 3, 1, 16, true), {}, 1, 1, Conv2d::Strategy::General, false},
      {"gcd 2", config(1, 3, 4, 6, true), {}, 1, 2, Conv2d::Strategy::Grouped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conv2dNormActConfig& cfg = c.config;
    // Separable blocks take gcd(in, out) groups: 16 and 16 give 16 depthwise groups, 4 and 6 give
    // 2, and 1 and 16 give 1. Only the cases with more than one group and a kernel wider than 1x1
    // keep a pointwise layer. The weight is shaped for the expected group count, and the pointwise
    // weight is always offered so the block decides whether to use it.
    const Tensor weight = Tensor::zeros(
        Shape{cfg.out_channels, cfg.in_channels / c.groups, cfg.kernel_t, cfg.kernel_f});
    const Tensor pointwise = Tensor::zeros(Shape{cfg.out_channels, cfg.out_channels, 1, 1});
    auto block = Conv2dNormAct::create(
        cfg, {{weight.view(), std::nullopt}, {{pointwise.view(), std::nullopt}}, std::nullopt});
    ASSERT_TRUE(block.ok()) << block.error().message;
    const auto& p = block->padding();
    EXPECT_EQ(p.f_left, c.padding.f_left);
    EXPECT_EQ(p.f_right, c.padding.f_right);
    EXPECT_EQ(p.t_top, c.padding.t_top);
    EXPECT_EQ(p.t_bottom, c.padding.t_bottom);
    EXPECT_EQ(block->conv().config().padding_w, c.conv_padding_w);
    EXPECT_EQ(block->conv().config().groups, c.groups);
    EXPECT_EQ(block->conv().strategy(), c.strategy);
    EXPECT_EQ(block->pointwise().has_value(), c.pointwise);
  }
}

TEST(Conv2dNormAct, TimePaddingKeepsFramesCausal) {
  const Golden golden("block_plain");  // kernel_t 2, time_pad, lookahead 0, 4 frames
  const Conv2dNormAct block =
      Conv2dNormAct::create(block_config(golden), block_weights(golden)).value();
  LayerArenas arenas;
  // A heap copy of the golden input, so that frame 3 can be changed through mut_at.
  Tensor changed = Tensor::contiguous_in(arenas.heap(), golden.view("input"));
  // Adds 1 at every channel and frequency of frame 3, the last of the four frames.
  for (size_t c = 0; c < changed.size(1); ++c) {
    for (size_t f = 0; f < changed.size(3); ++f) changed.mut_at(0, c, 3, f) += 1.0f;
  }
  const Tensor a = block.forward(golden.view("input"), arenas.heap());
  const Tensor b = block.forward(std::move(changed), arenas.heap());
  ASSERT_EQ(a.size(2), 4u);
  bool last_differs = false;
  for (size_t c = 0; c < a.size(1); ++c) {
    for (size_t f = 0; f < a.size(3); ++f) {
      for (size_t t = 0; t < 3; ++t) EXPECT_EQ(a.at(0, c, t, f), b.at(0, c, t, f));
      last_differs |= a.at(0, c, 3, f) != b.at(0, c, 3, f);
    }
  }
  // Frames 0 to 2 match exactly while frame 3 changes, so no output frame draws on a later input
  // frame.
  EXPECT_TRUE(last_differs);
}

TEST(Conv2dNormAct, RefusesMissingWeightsAndImpossibleConfigurations) {
  const Golden golden("block_separable_1x3");
  const Conv2dNormActParams weights = block_weights(golden);
  const Conv2dNormActConfig config = block_config(golden);
  // no_pointwise and no_norm are separate records, each missing one part of the golden weights.
  Conv2dNormActParams no_pointwise = views_of(weights);
  no_pointwise.pointwise.reset();
  Conv2dNormActParams no_norm = views_of(weights);
  no_norm.norm.reset();
  // With time padding on, a time kernel of 1 leaves no room for one frame of lookahead.
  Conv2dNormActConfig late = config;
  late.time_pad = true;
  late.lookahead = 1;
  // Turning separable off expects a full [8, 8, 1, 3] weight, but the golden weight has one input
  // channel per group.
  Conv2dNormActConfig wide = config;
  wide.separable = false;
  struct Case {
    const char* name;
    Conv2dNormActConfig config;
    // Cases hold the weights by reference, and the records declared above outlive the loop.
    const Conv2dNormActParams& weights;
    const char* message;
  };
  const Case cases[] = {
      {"pointwise", config, no_pointwise,
       "Conv2dNormAct is configured with a separable layer but no weights were provided"},
      {"norm", config, no_norm,
       "Conv2dNormAct is configured with a norm layer but no weights were provided"},
      {"lookahead", late, weights, "Conv2dNormAct lookahead 1 does not fit a time kernel of 1"},
      {"grouping", wide, weights, "Conv2d weight has shape [8, 1, 1, 3], expected [8, 8, 1, 3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = Conv2dNormAct::create(c.config, c.weights);
    ASSERT_FALSE(block.ok());
    EXPECT_EQ(block.error().message, c.message);
  }
}

Conv2dNormActPixelShuffleConfig shuffle_config(const Golden& golden) {
  auto get = [&](const char* key) { return static_cast<size_t>(golden.integer(key)); };
  return Conv2dNormActPixelShuffleConfig{.kernel_t = get("kernel_t"),
                                         .kernel_f = get("kernel_f"),
                                         .in_channels = get("in_channels"),
                                         .out_channels = get("out_channels"),
                                         .upscale = get("upscale"),
                                         .activation = activation_of(golden),
                                         .separable = golden.flag("separable"),
                                         .norm = golden.flag("norm")};
}

class ShuffleGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ShuffleGolden, MatchesTheReference) {
  const Golden golden(GetParam());
  // The pixel-shuffle block takes the same parameter record as Conv2dNormAct.
  auto block = Conv2dNormActPixelShuffle::create(shuffle_config(golden), block_weights(golden));
  ASSERT_TRUE(block.ok()) << block.error().message;
  LayerArenas arenas;
  {
    // Unlike the plain block cases, these run only with the batch axis and take their output from
    // the heap arena.
    const Tensor y = block->forward(golden.view("input"), arenas.heap());
    expect_matches(y, golden, "output", kBlockTolerance);
  }
  arenas.expect_empty();
}

INSTANTIATE_TEST_SUITE_P(Cases, ShuffleGolden,
                         ::testing::Values("shuffle_plain", "shuffle_separable",
                                           "shuffle_output_block"));

TEST(Conv2dNormActPixelShuffle, SubPositionIsTheMajorPartOfTheChannel) {
  // An identity 1×1 convolution: U = 2, V = 1 puts channel 0 at even and
  // channel 1 at odd frequency positions.
  const float identity[] = {1, 0, 0, 1};
  // The weight [2, 2, 1, 1] maps 2 input channels to 2 convolution channels, which is out_channels
  // 1 times upscale 2.
  const Tensor weight =
      Tensor::borrowed(identity, 4, Shape{2, 2, 1, 1}, Strides::contiguous(Shape{2, 2, 1, 1}));
  Conv2dNormActPixelShuffleConfig config;
  config.in_channels = 2;
  config.out_channels = 1;
  config.upscale = 2;
  const auto block = Conv2dNormActPixelShuffle::create(
      config, {{weight.view(), std::nullopt}, std::nullopt, std::nullopt});
  ASSERT_TRUE(block.ok()) << block.error().message;
  // Two samples, each channel 0 then channel 1.
  const float values[] = {1, 2, 3, 10, 20, 30, 4, 5, 6, 40, 50, 60};
  const Tensor input =
      Tensor::borrowed(values, 12, Shape{2, 2, 1, 3}, Strides::contiguous(Shape{2, 2, 1, 3}));
  LayerArenas arenas;
  const Tensor y = block->forward(input.view(), arenas.heap());
  // Width 3 grows by upscale 2 to 6, while the channel count drops to 1.
  ASSERT_EQ(y.padded_shape(), (Shape{2, 1, 1, 6}));
  // Position f holds convolution channel f % 2 at column f / 2, so sample 0 reads 1, 10, 2, 20, 3,
  // 30.
  const float expected[2][6] = {{1, 10, 2, 20, 3, 30}, {4, 40, 5, 50, 6, 60}};
  for (size_t n = 0; n < 2; ++n) {
    for (size_t f = 0; f < 6; ++f) EXPECT_EQ(y.at(n, 0, 0, f), expected[n][f]) << n << ", " << f;
  }
}

TEST(Conv2dNormActPixelShuffle, RefusesOtherActivationsAndMissingWeights) {
  const Golden golden("shuffle_separable");
  const Conv2dNormActParams weights = block_weights(golden);
  // Each of these activations is refused with the same message.
  for (const Activation activation : {Activation::Sigmoid, Activation::Tanh, Activation::Linear}) {
    Conv2dNormActPixelShuffleConfig config = shuffle_config(golden);
    config.activation = activation;
    const auto block = Conv2dNormActPixelShuffle::create(config, weights);
    ASSERT_FALSE(block.ok());
    EXPECT_EQ(block.error().message, "Unsupported activation");
  }
  Conv2dNormActParams no_pointwise = views_of(weights);
  no_pointwise.pointwise.reset();
  // A separable config without pointwise weights is refused with the Conv2dNormAct message.
  const auto block = Conv2dNormActPixelShuffle::create(shuffle_config(golden), no_pointwise);
  ASSERT_FALSE(block.ok());
  EXPECT_EQ(block.error().message,
            "Conv2dNormAct is configured with a separable layer but no weights were provided");
}

TEST(Activation, MatchesTheReferenceFunctions) {
  const Golden golden("activations");
  LayerArenas arenas;
  const struct {
    Activation activation;
    const char* key;
  } cases[] = {{Activation::ReLU, "relu"},
               {Activation::Sigmoid, "sigmoid"},
               {Activation::SiLU, "silu"},
               {Activation::Tanh, "tanh"}};
  for (const auto& c : cases) {
    // Each activation gets a fresh copy because apply_activation changes the tensor in place.
    Tensor t = Tensor::contiguous_in(arenas.heap(), golden.view("input"));
    apply_activation(t, c.activation);
    expect_matches(t, golden, c.key, kActivationTolerance);
  }
  EXPECT_STREQ(activation_name(Activation::SiLU), "SiLU");
}

TEST(Activation, ReluZeroesNanAndLinearChangesNothingThroughAnyStrides) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float values[] = {nan, -1.0f, 2.0f, nan, 0.5f, -0.0f};
  // A transposed [3, 2] view of the [2, 3] values.
  Tensor matrix = Tensor::borrowed_mut(values, 6, Shape{2, 3}, Strides::contiguous(Shape{2, 3}));
  // Both activations run through this transposed view and write back into values.
  Tensor view = transpose_view(matrix, 0, 1);
  // Linear leaves every value as it was, NaN included.
  apply_activation(view, Activation::Linear);
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_EQ(values[1], -1.0f);
  apply_activation(view, Activation::ReLU);
  // ReLU turns both NaNs and -1 into 0. EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the
  // last zero is not checked.
  const float expected[] = {0.0f, 0.0f, 2.0f, 0.0f, 0.5f, 0.0f};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

}  // namespace
}  // namespace oxa::morvak
