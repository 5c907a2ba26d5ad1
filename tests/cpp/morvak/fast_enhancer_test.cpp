/*
 * Tests FastEnhancer end to end on records from FastEnhancerRecord. Stepper pairs a network with
 * arenas of its own and checks the arena bookkeeping around every hop. A parameterized suite steps
 * nine size configurations. Targeted tests probe which window frames the encoder reads, how filter
 * coefficients map to bins, how the recurrent state carries and resets, which record entries
 * create reads, and the exact error text for records it refuses. Windows are random [1, 2, bins,
 * filter_taps] tensors, real plane then imaginary, with frames oldest first; a spectrum is [1, 2,
 * bins, 1].
 */
#include "morvak/custom_layers/fast_enhancer/fast_enhancer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvak/arena/arenas.h"
#include "support/fast_enhancer_records.h"
#include "support/tensors.h"

namespace oxa::morvak {
namespace {

using oxa::testing::FastEnhancerRecord;
using oxa::testing::FastEnhancerSizes;
using oxa::testing::random_tensor;
using testing::elements;

// For the default fft_size of 32 this gives 17 bins.
size_t bins_of(const FastEnhancerSizes& s) { return s.fft_size / 2 + 1; }

Tensor window_for(const FastEnhancerSizes& s, uint32_t seed) {
  return random_tensor(Shape{1, 2, bins_of(s), s.filter_taps}, seed);
}

// A network with arenas of its own. Every hop checks that the spectrum is the
// only stack block the step leaves, and that dropping it empties the arenas.
class Stepper {
 public:
  // ASSERT_ macros cannot be used in a constructor, so a failed create throws instead, which fails
  // the test with its message.
  explicit Stepper(const FastEnhancerParams& params)
      : arenas(Arenas::create(1 << 16, 1 << 20, 0).value()) {
    auto built = FastEnhancer::create(params);
    if (!built) throw std::runtime_error(built.error().message);
    net = std::move(built.value());
  }

  // The spectrum of one hop: the real plane's bins, then the imaginary ones.
  std::vector<float> step(const Tensor& window) {
    std::vector<float> values;
    {
      // The output is scoped so that its stack block is released before the emptiness checks
      // below.
      const NetworkOutput out = net->step(*arenas, window);
      // None of these records gives a speech probability.
      EXPECT_FALSE(out.speech_probability.has_value());
      EXPECT_EQ(out.spectrum.padded_shape(), (Shape{1, 2, window.size(2), 1}));
      // The step must leave exactly one live stack block, the spectrum.
      EXPECT_EQ(std::popcount(arenas->stack.live()), 1);
      values = elements(out.spectrum);
    }
    // The persistent arena is not checked here, since it keeps the recurrent states between hops.
    EXPECT_EQ(arenas->stack.used(), 0u);
    EXPECT_EQ(arenas->heap.used(), 0u);
    return values;
  }

  std::unique_ptr<Arenas> arenas;
  std::unique_ptr<FastEnhancer> net;
};

// name becomes the test's suffix once its non-alphanumeric characters are replaced.
struct Configuration {
  const char* name;
  FastEnhancerSizes sizes;
};

// Each stresses one part of the step.
const Configuration kConfigurations[] = {
    {"default", {}},
    {"no look-ahead", {.lookahead_frames = 0}},
    {"look-ahead frames but no look-ahead layer", {.lookahead_layers = 0}},
    {"one tap", {.lookahead_frames = 0, .filter_taps = 1}},
    {"no RNNFormer blocks", {.rnn_blocks = 0}},
    {"no encoder or decoder layers",
     {.decoder_layers = 0, .encoder_layers = 0, .lookahead_layers = 0}},
    {"fewer decoder than encoder layers",
     {.decoder_layers = 1, .encoder_layers = 3, .lookahead_layers = 2}},
    {"odd input kernel, downsample 4", {.fft_size = 64, .input_kernel_f = 5, .downsample = 4}},
    {"deepest, even kernels",
     {.input_kernel_f = 4,
      .decoder_kernel_f = 4,
      .decoder_layers = 8,
      .encoder_kernel_f = 4,
      .lookahead_frames = 2,
      .encoder_layers = 8,
      .lookahead_layers = 7,
      .rnn_blocks = 8,
      .activation = Activation::ReLU}},
};

class FastEnhancerConfiguration : public ::testing::TestWithParam<Configuration> {};

// For each configuration there are three hops with different windows, each checked for zero top
// bins, finite values, at least one non-zero value and unchanged persistent usage.
TEST_P(FastEnhancerConfiguration, StepsToOneSpectrumWhoseTopBinIsZero) {
  const FastEnhancerSizes& sizes = GetParam().sizes;
  const FastEnhancerRecord record(sizes);
  Stepper stepper(record.params);
  EXPECT_EQ(stepper.net->window_frames(), sizes.filter_taps);
  EXPECT_FALSE(stepper.net->has_speech_probability());
  const size_t bins = bins_of(sizes);
  size_t states = 0;
  for (uint32_t hop = 0; hop < 3; ++hop) {
    const std::vector<float> spectrum = stepper.step(window_for(sizes, hop));
    // The top bin of each plane is exactly zero: with 17 bins, those are indices 16 and 33.
    EXPECT_EQ(spectrum[bins - 1], 0.0f);
    EXPECT_EQ(spectrum[2 * bins - 1], 0.0f);
    bool any = false;
    for (const float v : spectrum) {
      EXPECT_TRUE(std::isfinite(v));
      any |= v != 0.0f;
    }
    EXPECT_TRUE(any);
    // The states are carved on the first hop and kept.
    if (hop == 0) states = stepper.arenas->persistent.used();
    EXPECT_EQ(stepper.arenas->persistent.used(), states);
  }
  // Only RNNFormer blocks carve persistent state, so usage is non-zero exactly when there is at
  // least one block.
  EXPECT_EQ(states > 0, sizes.rnn_blocks > 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastEnhancerConfiguration, ::testing::ValuesIn(kConfigurations),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "no
                           // look-ahead" becomes "no_look_ahead".
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// window + delta on every value of one frame.
Tensor shifted(const Tensor& window, size_t frame, float delta) {
  // Copies every value and adds delta to both planes of every bin at tap index frame.
  Tensor t = Tensor::zeros(window.padded_shape());
  for (size_t p = 0; p < 2; ++p) {
    for (size_t b = 0; b < window.size(2); ++b) {
      for (size_t k = 0; k < window.size(3); ++k) {
        t.mut_at(0, p, b, k) = window.at(0, p, b, k) + (k == frame ? delta : 0.0f);
      }
    }
  }
  return t;
}

TEST(FastEnhancer, FramesTheEncoderDoesNotReadEnterOnlyThroughTheFilter) {
  // The encoder reads frames K − 1 − o … K − 1 − o + n − 1, n = o + 1 with a
  // look-ahead layer and 1 without. The output is linear in any other frame,
  // whose coefficients it cannot change, and not in the frames it reads.
  struct Case {
    FastEnhancerSizes sizes;
    std::vector<bool> read;  // per frame, oldest first
  };
  // With the default 3 taps, o = 0 reads frame 2 only. With o = 1 and a look-ahead layer it reads
  // frames 1 and 2, and with o = 1 and no such layer it reads frame 1 only.
  const Case cases[] = {
      {{.lookahead_frames = 0}, {false, false, true}},
      {{.lookahead_frames = 1}, {false, true, true}},
      {{.lookahead_frames = 1, .lookahead_layers = 0}, {false, true, false}},
  };
  for (const Case& c : cases) {
    const FastEnhancerRecord record(c.sizes);
    Stepper stepper(record.params);
    const Tensor window = window_for(c.sizes, 11);
    // Resetting before each step makes every measurement a first hop from zero state.
    auto first_hop = [&](const Tensor& w) {
      stepper.net->reset_state();
      return stepper.step(w);
    };
    const std::vector<float> base = first_hop(window);
    for (size_t frame = 0; frame < c.sizes.filter_taps; ++frame) {
      SCOPED_TRACE(::testing::Message()
                   << "lookahead_frames " << c.sizes.lookahead_frames << ", lookahead_layers "
                   << c.sizes.lookahead_layers << ", frame " << frame);
      // Shifts of 2 and 4 on one frame give the points for the second difference below.
      const std::vector<float> once = first_hop(shifted(window, frame, 2.0f));
      const std::vector<float> twice = first_hop(shifted(window, frame, 4.0f));
      // The second difference f(x + 4) − 2 f(x + 2) + f(x) vanishes, up to rounding, when the
      // output is linear in the shifted frame; its largest value over all outputs decides which
      // case holds.
      float curvature = 0.0f;
      for (size_t i = 0; i < base.size(); ++i) {
        curvature = std::max(curvature, std::abs(twice[i] - 2.0f * once[i] + base[i]));
      }
      if (c.read[frame]) {
        EXPECT_GT(curvature, 1e-3f);
      } else {
        EXPECT_LT(curvature, 1e-5f);
      }
    }
  }
}

TEST(FastEnhancer, FiltersEachBinWithItsCoefficientsPartMajorThenTap) {
  // With the output block's weights zero, its bias alone makes the
  // coefficients: channel u·2K + part·K + tap before the shuffle, for bin
  // f·U + u. With K = 1 the filter is one complex product per bin.
  for (const uint64_t taps : {1, 3}) {
    SCOPED_TRACE(taps);
    const FastEnhancerSizes sizes{.lookahead_frames = 0, .filter_taps = taps};
    FastEnhancerRecord record(sizes);
    Conv2dParams& conv = record.params.output_block.conv;
    // These are all-zero weights of shape [2·K·U, channels, 1, input_kernel_f], which is 12 output
    // channels for K = 3 and U = 2.
    conv.weight = record.weight(
        Shape{2 * taps * sizes.downsample, sizes.channels, 1, sizes.input_kernel_f}, 0.0f);
    ASSERT_TRUE(conv.bias.has_value());
    const Tensor& bias = *conv.bias;
    Stepper stepper(record.params);
    const Tensor window = window_for(sizes, 5);
    const std::vector<float> spectrum = stepper.step(window);
    const size_t bins = bins_of(sizes);
    // The top bin is left out, since the step makes it zero.
    for (size_t b = 0; b + 1 < bins; ++b) {
      // Bin b uses u = b mod U. With K = 3 and U = 2, bin 5 has u = 1, so its real coefficients
      // are bias channels 6 to 8 and its imaginary ones are 9 to 11.
      const size_t first = (b % sizes.downsample) * 2 * taps;
      float re = 0.0f, im = 0.0f;
      for (size_t k = 0; k < taps; ++k) {
        const float c_re = bias.at(0, 0, 0, first + k);
        const float c_im = bias.at(0, 0, 0, first + taps + k);
        const float x_re = window.at(0, 0, b, k), x_im = window.at(0, 1, b, k);
        // A complex multiply-accumulate of each window frame with its coefficient, summed over
        // every tap.
        re += x_re * c_re - x_im * c_im;
        im += x_im * c_re + x_re * c_im;
      }
      EXPECT_FLOAT_EQ(spectrum[b], re) << b;
      EXPECT_FLOAT_EQ(spectrum[bins + b], im) << b;
    }
  }
}

TEST(FastEnhancer, RepeatedWindowsDifferOnlyThroughTheRecurrentStates) {
  for (const uint64_t blocks : {2, 0}) {
    SCOPED_TRACE(blocks);
    const FastEnhancerSizes sizes{.rnn_blocks = blocks};
    const FastEnhancerRecord record(sizes);
    Stepper stepper(record.params);
    // A reset before the first hop has no state to clear and creates none.
    stepper.net->reset_state();
    EXPECT_EQ(stepper.arenas->persistent.used(), 0u);
    const Tensor window = window_for(sizes, 3);
    const std::vector<float> first = stepper.step(window);
    const std::vector<float> second = stepper.step(window);
    // Without RNNFormer blocks a hop depends only on its window, so the same window gives the same
    // spectrum.
    if (blocks > 0) {
      EXPECT_NE(second, first);
    } else {
      EXPECT_EQ(second, first);
    }
    const size_t states = stepper.arenas->persistent.used();
    stepper.net->reset_state();
    // After a reset the first hop repeats exactly, in the same persistent memory, and a new
    // network gives the same spectrum.
    EXPECT_EQ(stepper.step(window), first);
    EXPECT_EQ(stepper.arenas->persistent.used(), states);
    Stepper fresh(record.params);
    EXPECT_EQ(fresh.step(window), first);
  }
}

// The *_count fields are zeroed and spare blocks are placed at index 7, past every layer count of
// the default sizes. The output must still match the plain record, so neither those counts nor
// entries past the configured layers affect the step.
TEST(FastEnhancer, IgnoresTheRecordsCountsAndUnconfiguredEntries) {
  const FastEnhancerSizes sizes;
  const FastEnhancerRecord plain(sizes);
  FastEnhancerRecord padded(sizes);
  FastEnhancerRecord spare(sizes);
  FastEnhancerParams& p = padded.params;
  p.encoder_count = p.rnn_count = p.decoder_count = 0;
  // The spare record supplies the blocks moved in, which leaves plain's own blocks untouched.
  p.encoder_blocks[7] = std::move(spare.params.encoder_blocks[0]);
  p.rnn_layers[7] = std::move(spare.params.rnn_layers[0]);
  p.decoder_blocks[7] = std::move(spare.params.decoder_blocks[0]);
  const Tensor window = window_for(sizes, 9);
  EXPECT_EQ(Stepper(p).step(window), Stepper(plain.params).step(window));
}

TEST(FastEnhancer, RefusesRecordsAStepCouldNotRun) {
  using Edit = std::function<void(FastEnhancerRecord&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* message;
  };
  // Each case edits one field of the default record, whose sizes the messages show: channels 4,
  // fft_size 32, downsample 2, filter_taps 3, two encoder layers, lookahead_frames 1, and
  // RNNFormer sizes 6, 4 and 8. In the last case filter_taps 2 asks for 2 × 2 × 2 = 8 output
  // channels, while the record's weight was built for 3 taps, which gives 2 × 3 × 2 = 12.
  const Case cases[] = {
      {"no bins", [](auto& r) { r.params.fft_size = 1; },
       "FastEnhancer fft_size 1 leaves no frequency bins"},
      {"downsample 0", [](auto& r) { r.params.downsample = 0; },
       "FastEnhancer downsample is 0; the input block's frequency stride must be at least 1"},
      {"bins not divisible", [](auto& r) { r.params.fft_size = 30; },
       "FastEnhancer fft_size 30 / 2 = 15 bins are not divisible by downsample 2"},
      {"encoder layers", [](auto& r) { r.params.encoder_layers = 9; },
       "FastEnhancer encoder_layers 9 exceeds the 8 a record holds"},
      {"decoder layers", [](auto& r) { r.params.decoder_layers = 9; },
       "FastEnhancer decoder_layers 9 exceeds the 8 a record holds"},
      {"rnn blocks", [](auto& r) { r.params.rnn_blocks = 9; },
       "FastEnhancer rnn_blocks 9 exceeds the 8 a record holds"},
      {"look-ahead layers", [](auto& r) { r.params.lookahead_layers = 3; },
       "FastEnhancer lookahead_layers 3 exceeds encoder_layers 2"},
      {"out of skips", [](auto& r) { r.params.decoder_layers = 3; },
       "FastEnhancer decoder_layers 3 and the final merge need 4 encoder outputs, "
       "encoder_layers 2 gives 3"},
      {"no taps", [](auto& r) { r.params.filter_taps = 0; },
       "FastEnhancer filter_taps is 0; the window needs at least one frame"},
      {"look-ahead past the window", [](auto& r) { r.params.lookahead_frames = 3; },
       "FastEnhancer lookahead_frames 3 reaches past the window of filter_taps 3 frames"},
      {"rnn channels 0", [](auto& r) { r.params.rnn_channels = 0; },
       "FastEnhancer RNNFormer sizes must be non-zero (rnn_channels 0, rnn_freq 4, rnn_hidden 8)"},
      {"rnn hidden 0", [](auto& r) { r.params.rnn_hidden = 0; },
       "FastEnhancer RNNFormer sizes must be non-zero (rnn_channels 6, rnn_freq 4, rnn_hidden 0)"},
      {"coefficient channels overflow", [](auto& r) { r.params.filter_taps = uint64_t{1} << 63; },
       "FastEnhancer output_block channels 2 x filter_taps 9223372036854775808 x downsample 2 "
       "overflow"},
      {"encoder block missing", [](auto& r) { r.params.encoder_blocks[1].reset(); },
       "Params should exist"},
      {"RNNFormer block missing", [](auto& r) { r.params.rnn_layers[1].reset(); },
       "Item should exist"},
      {"decoder layer missing", [](auto& r) { r.params.decoder_blocks[1].reset(); },
       "Item should exist"},
      {"encoder batch norm missing", [](auto& r) { r.params.encoder_blocks[0]->norm.reset(); },
       "FastEnhancer encoder_blocks[0]: Conv2dNormAct is configured with a norm layer but no "
       "weights were provided (channels 4, lookahead_frames 1, encoder_kernel_f 3)"},
      {"rnn_out batch norm missing", [](auto& r) { r.params.rnn_out.norm.reset(); },
       "FastEnhancer rnn_out: Conv2dNormAct is configured with a norm layer but no weights were "
       "provided (rnn_channels 6, channels 4)"},
      {"look-ahead kernel",
       [](auto& r) {
         // With lookahead_frames 1 the first encoder block's kernel spans 2 frames, so a 1-frame
         // kernel is refused.
         r.params.encoder_blocks[0]->conv.weight = r.weight(Shape{4, 4, 1, 3}, 1.0f);
       },
       "FastEnhancer encoder_blocks[0]: Conv2d weight has shape [4, 4, 1, 3], expected [4, 4, 2, "
       "3] (channels 4, lookahead_frames 1, encoder_kernel_f 3)"},
      {"input block channels", [](auto& r) { r.params.channels = 0; },
       "FastEnhancer input_block: Conv2dNormAct kernel and channels must be non-zero (channels "
       "0, input_kernel_f 4, downsample 2)"},
      {"freq_in",
       [](auto& r) {
         // freq_in expects [8, 4], which the message ties to fft_size 32, downsample 2 and
         // rnn_freq 4: 32 / 2 / 2 = 8.
         r.params.freq_in.weight = r.weight(Shape{16, 4}, 1.0f);
       },
       "FastEnhancer freq_in: Linear weight has shape [16, 4], expected [8, 4] (fft_size 32, "
       "downsample 2, rnn_freq 4)"},
      {"freq_out bias", [](auto& r) { r.params.freq_out.bias = r.weight(Shape{4}, 1.0f); },
       "FastEnhancer freq_out: Linear bias has shape [4], expected 8 values (rnn_freq 4, "
       "fft_size 32, downsample 2)"},
      {"GRU bias missing",
       [](auto& r) { r.params.rnn_layers[1]->gru.layers[0]->hidden_bias.reset(); },
       "FastEnhancer rnn_layers[1].gru: GRU layer was configured with bias but no hidden-hidden "
       "bias was provided (rnn_channels 6)"},
      {"freq_up",
       [](auto& r) {
         // freq_up expects [rnn_freq, rnn_hidden], which is [4, 8] here.
         r.params.rnn_layers[0]->freq_up.weight = r.weight(Shape{4, 6}, 1.0f);
       },
       "FastEnhancer rnn_layers[0].freq_up: Linear weight has shape [4, 6], expected [4, 8] "
       "(rnn_freq 4, rnn_hidden 8)"},
      {"decoder refine kernel",
       [](auto& r) {
         r.params.decoder_blocks[1]->refine.conv.weight = r.weight(Shape{4, 4, 1, 5}, 1.0f);
       },
       "FastEnhancer decoder_blocks[1].refine: Conv2d weight has shape [4, 4, 1, 5], expected "
       "[4, 4, 1, 3] (channels 4, decoder_kernel_f 3)"},
      {"final merge",
       [](auto& r) {
         // final_merge expects twice channels as its second size, so 8 for 4 channels.
         r.params.final_merge.conv.weight = r.weight(Shape{4, 4, 1, 1}, 1.0f);
       },
       "FastEnhancer final_merge: Conv2d weight has shape [4, 4, 1, 1], expected [4, 8, 1, 1] "
       "(channels 4)"},
      {"output block", [](auto& r) { r.params.filter_taps = 2; },
       "FastEnhancer output_block: Conv2d weight has shape [12, 4, 1, 4], expected [8, 4, 1, 4] "
       "(channels 4, input_kernel_f 4, filter_taps 2, downsample 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FastEnhancerRecord record{FastEnhancerSizes{}};
    c.edit(record);
    const auto built = FastEnhancer::create(record.params);
    ASSERT_FALSE(built.ok());
    // Messages are compared in full, so any change to their wording must also update these cases.
    EXPECT_EQ(built.error().message, c.message);
  }
}

}  // namespace
}  // namespace oxa::morvak
