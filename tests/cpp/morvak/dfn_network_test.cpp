/*
 * Drives whole networks, DeepFilterNet and DfnVad, one step at a time as a runner would. A Window
 * owns a random or zeroed spectrum window, and StepArenas supplies the stack and persistent
 * arenas. step copies each output into a Hop and then checks that the stack arena is empty.
 * Records from the support helpers give valid parameters, which tests edit to probe shapes, the
 * voice-activity head, a hand-set transparent filter and the recurrent state kept between steps.
 */
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "morvak/custom_layers/dfn/deep_filter_net.h"
#include "morvak/custom_layers/dfn_vad/dfn_vad.h"
#include "support/dfn_records.h"
#include "support/tensors.h"

namespace oxa::morvak {
namespace {

using testing::deep_filter_net_record;
using testing::dfn_vad_record;
using testing::DfnRecord;
using testing::DfnSizes;
using testing::elements;

// The arenas a runner gives its network, without a heap: a step takes all
// its memory from the stack arena and the persistent one.
class StepArenas {
 public:
  StepArenas() : arenas_(std::move(Arenas::create(1 << 16, 1 << 20, 0).value())) {}

  Arenas& get() { return *arenas_; }
  size_t persistent_used() const { return arenas_->persistent.used(); }
  // Only the states are left: every stack slot has been given back.
  void expect_empty() const {
    EXPECT_EQ(arenas_->stack.used(), 0u);
    EXPECT_EQ(arenas_->stack.live(), 0u);
  }

 private:
  std::unique_ptr<Arenas> arenas_;
};

// A spectrum window [1, 2, F, W] over floats the test owns, as the runner
// hands it over.
class Window {
 public:
  // One window frame per deep-filter tap and fft_size / 2 + 1 bins; with fft_size 16 and df_taps 3
  // that is 2 * 9 * 3 = 54 floats.
  Window(const DfnSizes& sizes, uint32_t seed)
      : bins_(sizes.fft_size / 2 + 1), frames_(sizes.df_taps), values_(2 * bins_ * frames_) {
    std::mt19937 rng(seed);
    // rng() % 2001 - 1000 lies in [-1000, 1000], so values run from -100.0 to 100.0 in steps of
    // 0.1; a given seed always yields the same window, which the reset tests rely on.
    for (float& v : values_) v = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 10.0f;
  }

  Tensor tensor() {
    const Shape shape{1, 2, bins_, frames_};
    // The tensor borrows values_ mutably with contiguous strides, matching at(); it is valid only
    // while the Window lives and values_ is not resized.
    return Tensor::borrowed_mut(values_.data(), values_.size(), shape, Strides::contiguous(shape));
  }
  void clear() { std::fill(values_.begin(), values_.end(), 0.0f); }
  // Plane c (0 real, 1 imaginary) of bin k in frame j.
  float at(size_t c, size_t k, size_t j) const { return values_[(c * bins_ + k) * frames_ + j]; }
  const std::vector<float>& values() const { return values_; }

 private:
  size_t bins_;
  size_t frames_;
  std::vector<float> values_;
};

template <class Net, class Params>
std::unique_ptr<Net> build(const Params& params) {
  auto net = Net::create(params);
  // A failed create is recorded with its message.
  EXPECT_TRUE(net.ok()) << net.error().message;
  return std::move(net.value());
}

// The spectrum and probability of one step, copied out so that the arenas are
// empty again when it returns.
struct Hop {
  std::vector<float> spectrum;
  std::optional<float> probability;
};

Hop step(Network& net, StepArenas& arenas, Window& window) {
  Hop hop;
  {
    // The inner scope destroys input and out before expect_empty, so stack memory held by the
    // step's output has been released by then.
    const Tensor input = window.tensor();
    const NetworkOutput out = net.step(arenas.get(), input);
    hop.spectrum = elements(out.spectrum);
    if (out.speech_probability) {
      EXPECT_EQ(out.speech_probability->padded_shape(), (Shape{1, 1}));
      // The probability arrives as a [1, 1] tensor and is copied out as one float.
      hop.probability = out.speech_probability->at(0, 0, 0, 0);
    }
  }
  arenas.expect_empty();
  return hop;
}

class DfnNetworks : public ::testing::Test {
 protected:
  // Qualified so the call reaches the free step instead of recursing into this member, which hides
  // it.
  Hop step(Network& net, Window& window) { return oxa::morvak::step(net, arenas_, window); }

  DfnSizes sizes_;
  StepArenas arenas_;
};

TEST_F(DfnNetworks, AZeroWindowGivesAZeroSpectrumAndAProbability) {
  const auto record = deep_filter_net_record(sizes_);
  const auto net = build<DeepFilterNet>(record.params);
  EXPECT_EQ(net->window_frames(), sizes_.df_taps);
  EXPECT_TRUE(net->has_speech_probability());
  Window window(sizes_, 1);
  window.clear();
  // Whatever state builds up over three hops of a zero window, the output frame must stay zero and
  // the probability within [0, 1].
  for (int hop = 0; hop < 3; ++hop) {
    const Hop out = step(*net, window);
    // One output frame: the real plane's bins, then the imaginary plane's.
    ASSERT_EQ(out.spectrum.size(), 2 * (sizes_.fft_size / 2 + 1));
    for (float v : out.spectrum) EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(out.probability.has_value());
    EXPECT_GE(*out.probability, 0.0f);
    EXPECT_LE(*out.probability, 1.0f);
  }
}

TEST_F(DfnNetworks, WithoutAVoiceActivityHeadNoProbabilityIsGiven) {
  // Without vad in the sizes the record has no voice-activity head.
  sizes_.vad.reset();
  const auto record = deep_filter_net_record(sizes_);
  const auto net = build<DeepFilterNet>(record.params);
  EXPECT_FALSE(net->has_speech_probability());
  Window window(sizes_, 2);
  EXPECT_FALSE(step(*net, window).probability.has_value());
}

TEST_F(DfnNetworks, EveryShapeThatBuildsSteps) {
  struct Case {
    const char* name;
    DfnSizes sizes;
  };
  // kernel_t 1 and extra_layers 4 are the limits the refusal tests allow for the head.
  const dfn::VadConfig deep_head{
      .channels = 3, .kernel_t = 1, .kernel_f = 2, .extra_layers = 4, .lookahead = 0};
  // In "one frame", df_taps 1 forces filter_lookahead 0 (it must stay below df_taps),
  // feature_lookahead 0 (at most filter_lookahead) and input_kernel_t 1 (at most 1 - 0 + 0
  // frames).
  const Case cases[] = {
      {"defaults", {}},
      {"even kernels", {.input_kernel_f = 2, .conv_kernel_t = 2, .conv_kernel_f = 4}},
      {"dense, deep GRUs",
       {.separable = false,
        .embed_layers = 2,
        .gain_gru_layers = 3,
        .coef_gru_layers = 4,
        .linear_groups = 1,
        .coef_activation = Activation::Linear}},
      {"one frame",
       {.fft_size = 30,
        .erb_bands = 8,
        .df_bins = 2,
        .df_taps = 1,
        .filter_lookahead = 0,
        .feature_lookahead = 0,
        .input_kernel_t = 1,
        .gain_activation = Activation::ReLU}},
      {"three groups, deep head",
       {.channels = 6, .embed_dim = 12, .linear_groups = 3, .vad = deep_head}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dfn_record = deep_filter_net_record(c.sizes);
    const auto vad_record = dfn_vad_record(c.sizes);
    const auto dfn = build<DeepFilterNet>(dfn_record.params);
    const auto vad = build<DfnVad>(vad_record.params);
    ASSERT_TRUE(dfn && vad);
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      Window window(c.sizes, seed);
      const Hop enhanced = step(*dfn, window);
      EXPECT_EQ(enhanced.spectrum.size(), 2 * (c.sizes.fft_size / 2 + 1));
      EXPECT_TRUE(enhanced.probability.has_value());
      // DfnVad passes its window through, so its spectrum is the window's own values.
      EXPECT_EQ(step(*vad, window).spectrum, window.values());
    }
  }
}

// Edits a record so that every band gain is `gain` (before the floor) and the
// deep filter is the single coefficient `tap` on window frame `frame`.
void make_transparent(DfnRecord<DeepFilterNetParams>& r, const DfnSizes& s, float gain,
                      size_t frame, std::complex<float> tap) {
  testing::WeightStore& w = *r.weights;
  DeepFilterNetParams& p = r.params;
  // Batch norm with weight 0 outputs its bias whatever its input.
  p.gain_activation = Activation::Linear;
  p.gain_out.norm->weight = w.filled(Shape{1}, 0.0f);
  p.gain_out.norm->bias = w.filled(Shape{1}, gain);
  const size_t bins = s.fft_size / 2 + 1;
  std::vector<float> inverse(s.erb_bands * bins, 0.0f);
  // Bin f goes wholly to band f * erb_bands / bins, which stays below erb_bands; with 9 bins and 4
  // bands, bins 0 to 2 go to band 0 and bin 8 to band 3.
  for (size_t f = 0; f < bins; ++f) inverse[(f * s.erb_bands / bins) * bins + f] = 1.0f;
  p.band_inverse_matrix = w.values(Shape{s.erb_bands, bins}, inverse);

  p.coef_activation = Activation::Linear;
  // Zero weight and bias make the skip branch add nothing to the coefficients.
  p.coef_skip.norm->weight = w.filled(Shape{2 * s.df_taps}, 0.0f);
  p.coef_skip.norm->bias = w.filled(Shape{2 * s.df_taps}, 0.0f);
  const size_t groups = s.linear_groups;
  // The grouped output layer covers df_bins bins of 2 * df_taps channels each, split evenly over
  // the groups.
  const size_t columns = s.df_bins * 2 * s.df_taps / groups;
  for (size_t g = 0; g < groups; ++g) {
    std::vector<float> bias(columns, 0.0f);
    for (size_t j = 0; j < columns; ++j) {
      // Across groups the index g * columns + j runs bin by bin with real and imaginary parts
      // interleaved per tap; with df_taps 4 and frame 1, channels 2 and 3 take the tap in every
      // bin.
      const size_t channel = (g * columns + j) % (2 * s.df_taps);
      if (channel == 2 * frame) bias[j] = tap.real();
      if (channel == 2 * frame + 1) bias[j] = tap.imag();
    }
    // A zero weight makes each group output its bias whatever the embedding.
    p.coef_out.linears[g] = LinearParams{w.filled(Shape{s.embed_dim / groups, columns}, 0.0f),
                                         w.values(Shape{columns}, bias)};
  }
}

TEST_F(DfnNetworks, FiltersTheLowBinsAndPassesTheHighBinsOfTheOutputFrame) {
  struct Case {
    const char* name;
    uint64_t filter_lookahead;
    size_t output_frame;
    float gain;  // before the floor
    float applied_gain;
    std::complex<float> tap;
  };
  // output_frame is df_taps - 1 - filter_lookahead, giving 3, 1 and 2 for lookaheads 0, 2 and 1; a
  // gain of 0 is floored to 1e-4.
  const Case cases[] = {
      {"newest frame", 0, 3, 1.0f, 1.0f, {1.0f, 0.0f}},
      {"two frames ahead", 2, 1, 0.5f, 0.5f, {1.0f, 0.0f}},
      {"imaginary tap, floored gain", 1, 2, 0.0f, 1e-4f, {0.0f, 1.0f}},
  };
  sizes_.df_taps = 4;
  // Zero feature lookahead keeps every case within feature_lookahead <= filter_lookahead,
  // including lookahead 0.
  sizes_.feature_lookahead = 0;
  const size_t bins = sizes_.fft_size / 2 + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before building the record, whose shapes follow it.
    sizes_.filter_lookahead = c.filter_lookahead;
    auto record = deep_filter_net_record(sizes_);
    make_transparent(record, sizes_, c.gain, c.output_frame, c.tap);
    const auto net = build<DeepFilterNet>(record.params);
    Window window(sizes_, 3);
    const Hop out = step(*net, window);
    ASSERT_EQ(out.spectrum.size(), 2 * bins);
    for (size_t k = 0; k < bins; ++k) {
      std::complex<float> x(window.at(0, k, c.output_frame), window.at(1, k, c.output_frame));
      // Only the first df_bins bins go through the deep filter; the rest pass the output frame
      // through, and every bin takes the gain.
      if (k < sizes_.df_bins) x *= c.tap;
      EXPECT_FLOAT_EQ(out.spectrum[k], x.real() * c.applied_gain) << k;
      EXPECT_FLOAT_EQ(out.spectrum[bins + k], x.imag() * c.applied_gain) << k;
    }
  }
}

template <class Net, class Params>
void expect_reset_restarts(const DfnRecord<Params>& record, const DfnSizes& sizes) {
  // Own arenas, so persistent use starts at zero and counts only these two networks.
  StepArenas arenas;
  const auto fresh = build<Net>(record.params);
  const auto net = build<Net>(record.params);
  net->reset_state();
  EXPECT_EQ(arenas.persistent_used(), 0u) << "no state before the first step";
  std::vector<Hop> first;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    Window window(sizes, seed);
    first.push_back(step(*net, arenas, window));
  }
  EXPECT_GT(arenas.persistent_used(), 0u);
  Window repeated(sizes, 1);
  // Seed 1 again after three hops; only the probability is compared because DfnVad's spectrum
  // equals its input whatever the state.
  EXPECT_NE(step(*net, arenas, repeated).probability, first[0].probability)
      << "the state carries over from hop to hop";
  net->reset_state();
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    Window window(sizes, seed);
    const Hop again = step(*net, arenas, window);
    EXPECT_EQ(again.spectrum, first[seed - 1].spectrum);
    EXPECT_EQ(again.probability, first[seed - 1].probability);
    Window same(sizes, seed);
    // These windows are fresh's first three steps, so a reset network must match one that never
    // stepped.
    const Hop built = step(*fresh, arenas, same);
    EXPECT_EQ(built.spectrum, first[seed - 1].spectrum);
    EXPECT_EQ(built.probability, first[seed - 1].probability);
  }
  // Both networks have stepped by now and hold their states, so later steps must not carve more.
  const size_t carved = arenas.persistent_used();
  Window window(sizes, 4);
  step(*net, arenas, window);
  step(*fresh, arenas, window);
  EXPECT_EQ(arenas.persistent_used(), carved) << "each network carves its states once";
}

TEST_F(DfnNetworks, AResetNetworkRepeatsTheHopsOfAFreshOne) {
  {
    SCOPED_TRACE("DeepFilterNet");
    expect_reset_restarts<DeepFilterNet>(deep_filter_net_record(sizes_), sizes_);
  }
  {
    SCOPED_TRACE("DfnVad");
    expect_reset_restarts<DfnVad>(dfn_vad_record(sizes_), sizes_);
  }
}

TEST_F(DfnNetworks, DfnVadReturnsItsWindowUnchanged) {
  const auto record = dfn_vad_record(sizes_);
  const auto net = build<DfnVad>(record.params);
  EXPECT_EQ(net->window_frames(), sizes_.df_taps);
  EXPECT_TRUE(net->has_speech_probability());
  Window window(sizes_, 4);
  const std::vector<float> before = window.values();
  {
    const Tensor input = window.tensor();
    const NetworkOutput out = net->step(arenas_.get(), input);
    // Same data pointer: the output spectrum is the input window itself, not a copy.
    EXPECT_EQ(out.spectrum.data(), input.data());
    EXPECT_EQ(out.spectrum.padded_shape(), input.padded_shape());
    EXPECT_EQ(elements(out.spectrum), before);
    ASSERT_TRUE(out.speech_probability.has_value());
    const float p = out.speech_probability->at(0, 0, 0, 0);
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 1.0f);
  }
  // Nothing was written through the borrowed window.
  EXPECT_EQ(window.values(), before);
  arenas_.expect_empty();
}

}  // namespace
}  // namespace oxa::morvak
