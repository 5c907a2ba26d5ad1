/*
 * Checks three DeepFilterNet building blocks in isolation against hand-computed values.
 * erb_features turns a complex window into per-frame, per-band log powers. apply_erb_mask spreads
 * band gains over bins and scales a spectrum in place. SqueezedGru must carry its hidden state
 * from one call to the next. Each test draws scratch memory from a LayerArenas and ends by
 * checking it was all given back, so tensors holding arena memory live in inner scopes that close
 * before that check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "morvak/custom_layers/dfn/erb_features.h"
#include "morvak/custom_layers/dfn/erb_mask.h"
#include "morvak/custom_layers/dfn/squeezed_gru.h"
#include "morvak/tensor/ops/view.h"
#include "support/dfn_records.h"
#include "support/layer_arenas.h"
#include "support/tensors.h"

namespace oxa::morvak {
namespace {

using oxa::testing::LayerArenas;
using testing::elements;
using testing::owned;
using testing::WeightStore;

// Mirrors the feature scale: decibels of the power divided by 40, with 1e-10 keeping log10 finite;
// zero power gives 10 * -10 / 40 = -2.5.
float feature(double power) { return static_cast<float>(10.0 * std::log10(power + 1e-10) / 40.0); }

TEST(ErbFeatures, SilenceGivesMinusTwoAndAHalfInEveryBand) {
  LayerArenas arenas;
  WeightStore weights(7);
  const Tensor band_matrix = weights.uniform(Shape{9, 4}, 0.0f, 1.0f);
  // Three frames of nine bins with both planes zero, so every band power is zero whatever the
  // random band weights are.
  const Tensor window = Tensor::zeros(Shape{1, 2, 9, 3});
  {
    const Tensor features = erb_features(window, band_matrix, arenas.stack());
    // The two planes fold into one power and the nine bins into four bands, leaving [1, 1, frames,
    // bands].
    ASSERT_EQ(features.padded_shape(), (Shape{1, 1, 3, 4}));
    for (float v : elements(features)) EXPECT_FLOAT_EQ(v, -2.5f);
  }
  arenas.expect_empty();
}

TEST(ErbFeatures, SumsThePowerOfEachFrameOverItsBands) {
  LayerArenas arenas;
  // Bins 0 and 1 feed band 0 (bin 1 at half weight); bin 2 feeds band 1.
  const Tensor band_matrix = owned(Shape{3, 2}, {1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f});
  // [1, 2, 3 bins, 2 frames], stored frames-first and read through a
  // transposed view, as a window slice would be.
  const Tensor stored = owned(Shape{1, 2, 2, 3}, {1, 2, 3,  // re, frame 0
                                                  0, 1, 0,  // re, frame 1
                                                  1, 0, 2,  // im, frame 0
                                                  2, 2, 4});
  // Swapping axes 2 and 3 presents bins on axis 2 without copying, so erb_features has to follow
  // the view's strides; reading the storage in order would mix frames and bins.
  const Tensor window = transpose_view(stored, 2, 3);
  {
    const Tensor features = erb_features(window, band_matrix, arenas.stack());
    // Frame 0 powers are 1+1, 4+0 and 9+4 for bins 0 to 2, so band 0 gets 2 + 0.5 * 4 and band 1
    // gets 13; the output runs frame by frame, band by band.
    const std::vector<float> expected = {
        feature(1 + 1 + 0.5 * 4), feature(9 + 4),        // frame 0
        feature(0 + 4 + 0.5 * (1 + 4)), feature(0 + 16)  // frame 1
    };
    const std::vector<float> got = elements(features);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
  }
  arenas.expect_empty();
}

TEST(ErbMask, FloorsTheGainsSpreadsThemOverBinsAndScalesBothPlanes) {
  LayerArenas arenas;
  // Band rows overlap on bin 1; bin 3 belongs to no band.
  const Tensor band_inverse = owned(Shape{2, 4}, {1, 0.5f, 0, 0, 0, 0.5f, 1, 0});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float band0, band1;
    std::vector<float> gains;  // per bin
  };
  // Gains are floored at 1e-4 before being spread and are not capped above: in the first case band
  // 0's 0 becomes 1e-4, so bin 1 gets 0.5 * 1e-4 + 0.5 * 1, and in the last 2.0 reaches bin 2
  // unchanged.
  const Case cases[] = {
      {0.0f, 1.0f, {1e-4f, 0.5f * 1e-4f + 0.5f, 1.0f, 0.0f}},
      {-3.0f, 0.25f, {1e-4f, 0.5f * 1e-4f + 0.125f, 0.25f, 0.0f}},
      {0.5f, 2.0f, {0.5f, 1.25f, 2.0f, 0.0f}},
  };
  // The real plane holds 1 to 4 and the imaginary plane their negatives; both take the same
  // per-bin gain, hence k % 4 below.
  const std::vector<float> spectrum = {1, 2, 3, 4, -1, -2, -3, -4};
  for (const Case& c : cases) {
    // band0 differs in every case, so it tells which case failed.
    SCOPED_TRACE(c.band0);
    Tensor y = owned(Shape{1, 2, 1, 4}, spectrum);
    apply_erb_mask(owned(Shape{1, 1, 1, 2}, {c.band0, c.band1}), y, band_inverse, arenas.stack());
    const std::vector<float> got = elements(y);
    for (size_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(got[k], spectrum[k] * c.gains[k % 4]) << k;
  }
  Tensor y = owned(Shape{1, 2, 1, 4}, spectrum);
  // A NaN gain is not replaced by the floor, and through weight 1 on bin 0 it reaches the real
  // part of bin 0.
  apply_erb_mask(owned(Shape{1, 1, 1, 2}, {nan, 1.0f}), y, band_inverse, arenas.stack());
  EXPECT_TRUE(std::isnan(y.at(0, 0, 0, 0))) << "NaN is not floored";
  arenas.expect_empty();
}

class SqueezedGruTest : public ::testing::Test {
 protected:
  static constexpr size_t kIn = 6, kHidden = 4, kOut = 8;

  // Every call builds a new GRU from the same weights_, so GRUs within a test compute the same
  // function and differ only in their state.
  SqueezedGru make() const {
    auto gru = SqueezedGru::create({.input_size = kIn,
                                    .hidden_size = kHidden,
                                    .output_size = kOut,
                                    .num_layers = 2,
                                    .linear_groups = 2},
                                   weights_);
    EXPECT_TRUE(gru.ok()) << gru.error().message;
    return std::move(gru.value());
  }

  std::vector<float> run(SqueezedGru& gru, const std::vector<float>& x) {
    // One frame per kIn values: hop1_ and hop2_ are one frame each, their concatenation two.
    const Tensor input = owned(Shape{1, x.size() / kIn, kIn}, x);
    const Tensor y = gru.forward(input.view(), arenas_.stack(), arenas_.persistent());
    return elements(y);
  }

  // store_ is declared before weights_ so it is constructed first; weights_ draws its values from
  // it.
  WeightStore store_{11};
  SqueezedGruWeights weights_ =
      testing::dfn_weights::squeezed_gru(store_, kIn, kHidden, kOut, 2, 2);
  LayerArenas arenas_;
  const std::vector<float> hop1_ = {0.5f, -1, 2, 0.25f, 1, -0.5f};
  const std::vector<float> hop2_ = {-2, 1, 0.5f, 1, -1, 3};
};

TEST_F(SqueezedGruTest, ContinuesFromThePreviousHopAndRestartsFromZeroAfterReset) {
  SqueezedGru streamed = make();
  const std::vector<float> first = run(streamed, hop1_);
  ASSERT_TRUE(streamed.state().has_value());
  // The state exists after the first call, so the second must reuse it rather than take more
  // persistent memory.
  const size_t persistent = arenas_.persistent().used();
  const std::vector<float> second = run(streamed, hop2_);
  EXPECT_EQ(arenas_.persistent().used(), persistent) << "the state is carved once";

  std::vector<float> both = hop1_;
  both.insert(both.end(), hop2_.begin(), hop2_.end());
  SqueezedGru whole = make();
  // One two-frame call must match the two one-frame calls frame by frame.
  const std::vector<float> sequence = run(whole, both);
  ASSERT_EQ(sequence.size(), 2 * kOut);
  for (size_t j = 0; j < kOut; ++j) {
    EXPECT_NEAR(sequence[j], first[j], 1e-6f) << j;
    EXPECT_NEAR(sequence[kOut + j], second[j], 1e-6f) << j;
  }

  SqueezedGru fresh = make();
  // A GRU starting from zero on hop2_ alone must differ, or the match above would not show that
  // state carries over.
  EXPECT_NE(run(fresh, hop2_), second) << "the second hop must depend on the first";
  streamed.reset_state();
  // The state stays allocated but is zeroed, and a zero state repeats the first hop exactly.
  for (float v : elements(*streamed.state())) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(run(streamed, hop1_), first);
  arenas_.expect_empty();
}

TEST_F(SqueezedGruTest, ResetBeforeTheFirstCallLeavesTheStateAbsent) {
  SqueezedGru gru = make();
  gru.reset_state();
  // With no call yet, reset_state allocates nothing.
  EXPECT_FALSE(gru.state().has_value());
  EXPECT_EQ(arenas_.persistent().used(), 0u);
}

}  // namespace
}  // namespace oxa::morvak
