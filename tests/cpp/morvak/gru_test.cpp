/*
 * Tests the Gru layer against golden cases loaded by Golden. GoldenGru turns a named case into
 * GruParams and per-layer weight views. A parameterized test compares a forward's output and final
 * state with the reference within kGruTolerance. Further tests check that splitting a sequence and
 * passing the returned state back matches one call, that batch-leading input equals the transposed
 * time-major result, how biases are applied, and the messages for rejected parameters and inputs.
 * forward takes an optional state and returns output and state; when none is passed, the state is
 * carved from the persistent arena.
 */
#include "morvak/layers/gru.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"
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

constexpr Tolerance kGruTolerance{2e-6, 1e-5};

// The weights of a golden case as a model would hand them over.
struct GoldenGru {
  // Each layer's weights are views into the golden data. Biases are set only when the case's bias
  // flag is set, and slots past num_layers stay empty.
  explicit GoldenGru(const std::string& name) : golden(name) {
    params.input_size = static_cast<size_t>(golden.integer("input_size"));
    params.hidden_size = static_cast<size_t>(golden.integer("hidden_size"));
    params.num_layers = static_cast<size_t>(golden.integer("num_layers"));
    params.bias = golden.flag("bias");
    params.batch_leading = golden.flag("batch_leading");
    for (size_t l = 0; l < params.num_layers; ++l) {
      const std::string index = std::to_string(l);
      GruLayerParams& w = layers[l].emplace(GruLayerParams{golden.view("input_weight" + index),
                                                           golden.view("hidden_weight" + index),
                                                           std::nullopt, std::nullopt});
      if (params.bias) {
        w.input_bias = golden.view("input_bias" + index);
        w.hidden_bias = golden.view("hidden_bias" + index);
      }
    }
  }

  // Builds from other params over the same layer views, so a test can vary one setting.
  Gru build(const GruParams& p) const {
    auto gru = Gru::create(p, layers);
    EXPECT_TRUE(gru.ok()) << gru.error().message;
    return std::move(gru.value());
  }
  Gru build() const { return build(params); }

  Golden golden;
  GruParams params;
  // One optional slot per layer, up to Gru::kMaxLayers.
  std::array<std::optional<GruLayerParams>, Gru::kMaxLayers> layers;
};

// Checks exact equality, with no tolerance, over axes 1 to 3 at leading index 0; it compares
// results that are expected to be bit-identical.
void expect_same(const Tensor& a, const Tensor& b) {
  ASSERT_EQ(a.padded_shape(), b.padded_shape());
  const auto& n = a.padded_shape().sizes;
  for (size_t i1 = 0; i1 < n[1]; ++i1) {
    for (size_t i2 = 0; i2 < n[2]; ++i2) {
      for (size_t i3 = 0; i3 < n[3]; ++i3) {
        EXPECT_EQ(a.at(0, i1, i2, i3), b.at(0, i1, i2, i3)) << i1 << ", " << i2 << ", " << i3;
      }
    }
  }
}

class GruGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(GruGolden, MatchesTheReferenceOutputAndFinalState) {
  const GoldenGru g(GetParam());
  const Gru gru = g.build();
  LayerArenas arenas;
  {
    // When the case supplies a starting state, it is copied contiguously into the heap arena;
    // otherwise the GRU creates one.
    std::optional<Tensor> state;
    if (g.golden.has("state_in")) {
      state = Tensor::contiguous_in(arenas.heap(), g.golden.view("state_in"));
    }
    auto [output, final_state] =
        gru.forward(g.golden.view("input"), std::move(state), arenas.stack(), arenas.persistent());
    // The output is placed in the stack arena passed in.
    EXPECT_EQ(output.storage(), Tensor::Storage::StackArena);
    expect_matches(output, g.golden, "output", kGruTolerance);
    expect_matches(final_state, g.golden, "state", kGruTolerance);
    // Only a state the GRU created comes from the persistent arena.
    EXPECT_EQ(arenas.persistent().used() > 0, !g.golden.has("state_in"));
  }
  // With output and state out of scope, the arenas must be empty again.
  arenas.expect_empty();
}

INSTANTIATE_TEST_SUITE_P(Cases, GruGolden,
                         ::testing::Values("gru_two_layers", "gru_batch_leading", "gru_no_bias"));

// The input is time-major [6, 5]. Rows 0 to 2, then rows 3 to 5 with the first half's state, must
// reproduce the whole run bit for bit.
TEST(Gru, TwoHalvesWithTheReturnedStateEqualOneCall) {
  const GoldenGru g("gru_two_layers");
  const Gru gru = g.build();
  LayerArenas arenas;
  const Tensor input = g.golden.view("input");  // [6, 5]
  auto whole = gru.forward(input.view(), std::nullopt, arenas.heap(), arenas.persistent());
  auto first =
      gru.forward(slice(input, {{0, 3}, {}}), std::nullopt, arenas.heap(), arenas.persistent());
  // This is the persistent usage after the first half, the call that created the state.
  const size_t carved = arenas.persistent().used();
  auto second = gru.forward(slice(input, {{3, 6}, {}}), std::move(first.state), arenas.heap(),
                            arenas.persistent());
  // The state passed back is updated in place, not carved again.
  EXPECT_EQ(arenas.persistent().used(), carved);
  expect_same(slice(whole.output, {{0, 3}, {}}), first.output);
  expect_same(slice(whole.output, {{3, 6}, {}}), second.output);
  expect_same(whole.state, second.state);
}

TEST(Gru, BatchLeadingEqualsTheTransposedTimeMajorResult) {
  const GoldenGru g("gru_batch_leading");
  GruParams time_major = g.params;
  time_major.batch_leading = false;
  const Gru leading = g.build();
  const Gru major = g.build(time_major);
  LayerArenas arenas;
  const Tensor input = g.golden.view("input");  // [batch, T, in]
  auto a = leading.forward(input.view(), std::nullopt, arenas.heap(), arenas.persistent());
  // Swapping axes 0 and 1 gives the time-major [T, batch, in] input, and the output is transposed
  // back for comparison.
  auto b =
      major.forward(transpose_view(input, 0, 1), std::nullopt, arenas.heap(), arenas.persistent());
  expect_same(a.output, transpose(b.output, 0, 1, arenas.heap()));
  expect_same(a.state, b.state);
}

TEST(Gru, AppliesBiasesOnlyWhenBothArePresent) {
  GoldenGru g("gru_two_layers");
  LayerArenas arenas;
  GruParams unset = g.params;
  unset.bias = false;
  // Bias unset, both biases in the file: they are applied.
  const auto applied = g.build(unset).forward(g.golden.view("input"), std::nullopt, arenas.heap(),
                                              arenas.persistent());
  expect_matches(applied.output, g.golden, "output", kGruTolerance);

  // Only the hidden biases: neither is applied.
  auto without_input_bias = views_of(g.layers);
  auto no_bias = views_of(g.layers);
  // gru_two_layers has two layers; one copy drops the input biases, and the other drops both.
  for (size_t l = 0; l < 2; ++l) {
    without_input_bias[l]->input_bias.reset();
    no_bias[l]->input_bias.reset();
    no_bias[l]->hidden_bias.reset();
  }
  const auto one =
      Gru::create(unset, without_input_bias)
          ->forward(g.golden.view("input"), std::nullopt, arenas.heap(), arenas.persistent());
  const auto none =
      Gru::create(unset, no_bias)
          ->forward(g.golden.view("input"), std::nullopt, arenas.heap(), arenas.persistent());
  expect_same(one.output, none.output);
}

TEST(Gru, RefusesModelsItCannotRun) {
  const GoldenGru g("gru_two_layers");
  struct Case {
    const char* name;
    GruParams params;
    const std::array<std::optional<GruLayerParams>, Gru::kMaxLayers>& layers;
    const char* message;
  };
  // Copies the golden params with a chosen layer count and input size.
  auto params = [&](size_t layers, size_t input) {
    GruParams p = g.params;
    p.num_layers = layers;
    p.input_size = input;
    return p;
  };
  auto missing_layer = views_of(g.layers);
  missing_layer[1].reset();
  auto no_input_bias = views_of(g.layers);
  no_input_bias[1]->input_bias.reset();
  auto no_hidden_bias = views_of(g.layers);
  no_hidden_bias[0]->hidden_bias.reset();
  auto swapped = views_of(g.layers);
  std::swap(swapped[0]->input_weight, swapped[0]->hidden_weight);
  // Gru::create accepts 1 to 4 layers. Weight shapes are [in, 3 · hidden] with hidden 8, so [5,
  // 24] for input size 5. Swapping the first layer's weights shows the hidden weight's [8, 24]
  // where [5, 24] is expected. Requesting three layers with only two supplied reports missing
  // parameters.
  const Case cases[] = {
      {"no layers", params(0, 5), g.layers, "GRU has 0 layers, expected 1 to 4"},
      {"five layers", params(5, 5), g.layers, "GRU has 5 layers, expected 1 to 4"},
      {"missing layer", params(2, 5), missing_layer, "GruParams missing layer parameters"},
      {"third layer", params(3, 5), g.layers, "GruParams missing layer parameters"},
      {"input bias", params(2, 5), no_input_bias,
       "GRU layer was configured with bias but no input-hidden bias was provided"},
      {"hidden bias", params(2, 5), no_hidden_bias,
       "GRU layer was configured with bias but no hidden-hidden bias was provided"},
      {"input size", params(2, 4), g.layers,
       "GRU input weight has shape [5, 24], expected [4, 24]"},
      {"swapped weights", params(2, 5), swapped,
       "GRU input weight has shape [8, 24], expected [5, 24]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must fail at create with exactly this message.
    const auto gru = Gru::create(c.params, c.layers);
    ASSERT_FALSE(gru.ok());
    EXPECT_EQ(gru.error().message, c.message);
  }
}

// Only 2- or 3-dimensional input is accepted, so a rank-1 vector is rejected.
TEST(Gru, ForwardRefusesInputsOfOtherRanks) {
  const GoldenGru g("gru_no_bias");
  const Gru gru = g.build();
  LayerArenas arenas;
  const std::vector<float> data(3, 0.0f);
  const Tensor vector =
      Tensor::borrowed(data.data(), data.size(), Shape{3}, Strides::contiguous(Shape{3}));
  EXPECT_INVARIANT(gru.forward(vector.view(), std::nullopt, arenas.heap(), arenas.persistent()),
                   "Input must have 2 or 3 dimensions");
}

}  // namespace
}  // namespace oxa::morvak
