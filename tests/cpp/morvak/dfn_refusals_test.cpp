/*
 * Checks that DeepFilterNet::create and DfnVad::create reject each malformed parameter record with
 * one exact error message. Each case starts from a valid record built from default sizes, applies
 * one edit and expects failure. A valid record is first shown to build, so any refusal comes from
 * the edit alone. The messages reveal the defaults: fft_size 16 with 9 bins, 4 bands, df_taps 3
 * and lookaheads of 1. Layer errors are prefixed with the path of the failing layer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "morvak/custom_layers/dfn/deep_filter_net.h"
#include "morvak/custom_layers/dfn_vad/dfn_vad.h"
#include "support/dfn_records.h"

namespace oxa::morvak {
namespace {

using testing::deep_filter_net_record;
using testing::dfn_vad_record;
using testing::DfnRecord;
using testing::DfnSizes;

template <class Params>
struct Refusal {
  const char* name;
  std::function<void(DfnRecord<Params>&)> edit;  // of a valid record
  // Compared for exact equality, so any rewording in create must be mirrored here.
  std::string message;
};

template <class Net, class Params>
void expect_refusals(const std::vector<Refusal<Params>>& cases,
                     DfnRecord<Params> (*make)(const DfnSizes&, uint32_t)) {
  {
    // Without this, a record that never builds would pass every refusal case.
    const DfnRecord<Params> valid = make(DfnSizes{}, 1);
    const auto built = Net::create(valid.params);
    ASSERT_TRUE(built.ok()) << built.error().message;
  }
  for (const Refusal<Params>& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record per case, so edits never accumulate.
    DfnRecord<Params> r = make(DfnSizes{}, 1);
    c.edit(r);
    const auto built = Net::create(r.params);
    // ASSERT ends the case before error() is read if create unexpectedly succeeds.
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message, c.message);
  }
}

using DfnParams = DeepFilterNetParams;
using DfnEdit = DfnRecord<DfnParams>;

TEST(DeepFilterNet, RefusesEveryRecordAStepWouldTripOver) {
  // Against the defaults, df_bins must be even and at most 9, so 10 and 3 each break one rule.
  // erb_bands must split by 4 since the encoder halves them twice, so 6 fails. input_kernel_t may
  // reach 3 - 1 + 1 = 3 frames, so 4 is refused, and filter_lookahead must stay below df_taps 3.
  // Here vad and vad_decoder are optional and cleared with reset, and nested layers report under
  // their path, such as encoder.embed_gru: gru.
  const std::vector<Refusal<DfnParams>> cases = {
      {"transposed upsampling", [](DfnEdit& r) { r.params.upsample = UpsampleConv::Transposed; },
       "not implemented: Transposed upsampling convolution not supported yet"},
      {"head without weights", [](DfnEdit& r) { r.params.vad_decoder.reset(); },
       "Expected VAD decoder params"},
      {"band matrix",
       [](DfnEdit& r) {
         // A [9, 5] band matrix has one band more than the expected [9, 4].
         r.params.band_matrix = r.weights->filled(Shape{9, 5}, 0.1f);
       },
       "DeepFilterNet band_matrix has shape [9, 5], expected [9, 4] (fft_size 16, erb_bands 4)"},
      {"inverse band matrix",
       [](DfnEdit& r) {
         // The inverse must be [erb_bands, bins], so the forward matrix's [9, 4] shape is refused.
         r.params.band_inverse_matrix = r.weights->filled(Shape{9, 4}, 0.1f);
       },
       "DeepFilterNet band_inverse_matrix has shape [9, 4], expected [4, 9] (fft_size 16, "
       "erb_bands 4)"},
      {"df_bins above F", [](DfnEdit& r) { r.params.df_bins = 10; },
       "DeepFilterNet df_bins 10 must be even and at most the 9 bins of fft_size 16"},
      {"odd df_bins", [](DfnEdit& r) { r.params.df_bins = 3; },
       "DeepFilterNet df_bins 3 must be even and at most the 9 bins of fft_size 16"},
      {"erb_bands not a multiple of 4", [](DfnEdit& r) { r.params.erb_bands = 6; },
       "DeepFilterNet erb_bands 6 is not a multiple of 4: the encoder halves the bands twice"},
      {"features past the newest frame", [](DfnEdit& r) { r.params.feature_lookahead = 2; },
       "DeepFilterNet feature_lookahead 2 exceeds filter_lookahead 1: the features would reach "
       "past the newest frame"},
      {"features before the oldest frame", [](DfnEdit& r) { r.params.input_kernel_t = 4; },
       "DeepFilterNet input_kernel_t 4 exceeds the 3 frames up to the feature window's end "
       "(df_taps 3 - filter_lookahead 1 + feature_lookahead 1)"},
      {"output frame before the window", [](DfnEdit& r) { r.params.filter_lookahead = 3; },
       "DeepFilterNet filter_lookahead 3 must be below df_taps 3"},
      {"zero embedding", [](DfnEdit& r) { r.params.embed_dim = 0; },
       "DeepFilterNet embed_dim is 0, expected 1 to 65536"},
      {"absurd channels", [](DfnEdit& r) { r.params.channels = 70000; },
       "DeepFilterNet channels is 70000, expected 1 to 65536"},
      {"multi-frame head", [](DfnEdit& r) { r.params.vad->kernel_t = 2; },
       "vad.kernel_t is 2, expected 1: the voice-activity head sees a single frame"},
      {"headless head", [](DfnEdit& r) { r.params.vad->channels = 0; },
       "vad.channels is 0, expected 1 to 65536"},
      {"too many head layers", [](DfnEdit& r) { r.params.vad->extra_layers = 5; },
       "vad.extra_layers is 5, expected at most 4"},
      {"head layer without weights", [](DfnEdit& r) { r.params.vad_decoder->extra[0].reset(); },
       "vad_decoder.extra[0]: Params should exist"},
      {"head width layer",
       [](DfnEdit& r) {
         // The head's width layer expects one input column, so two are refused.
         r.params.vad_decoder->width_out.weight = r.weights->filled(Shape{8, 2}, 0.1f);
       },
       "vad_decoder.width_out: Linear weight has shape [8, 2], expected [8, 1]"},
      {"sigmoid coefficients", [](DfnEdit& r) { r.params.coef_activation = Activation::Sigmoid; },
       "Unsupported activation Sigmoid in DfDecoder"},
      {"encoder norm", [](DfnEdit& r) { r.params.encoder.band_conv1.norm.reset(); },
       "encoder.band_conv1: Conv2dNormAct is configured with a norm layer but no weights were "
       "provided"},
      {"encoder pointwise", [](DfnEdit& r) { r.params.encoder.spec_conv1.pointwise.reset(); },
       "encoder.spec_conv1: Conv2dNormAct is configured with a separable layer but no weights "
       "were provided"},
      {"upsampling weight",
       [](DfnEdit& r) {
         // up2's kernel is expected to be 3 wide; a width of 2 is refused with both shapes named.
         r.params.up2.conv.weight = r.weights->filled(Shape{4, 1, 1, 2}, 0.1f);
       },
       "up2: Conv2d weight has shape [4, 1, 1, 2], expected [4, 1, 1, 3]"},
      {"missing group", [](DfnEdit& r) { r.params.coef_out.linears[1].reset(); },
       "coef_out: Params should exist"},
      {"groups that do not divide", [](DfnEdit& r) { r.params.linear_groups = 3; },
       "encoder.spec_embed: GroupedLinear sizes 8 -> 4 are not divisible by 3 groups"},
      {"too many groups", [](DfnEdit& r) { r.params.linear_groups = 9; },
       "encoder.spec_embed: GroupedLinear has 9 groups, expected 1 to 8"},
      {"no embedding layers", [](DfnEdit& r) { r.params.embed_layers = 0; },
       "encoder.embed_gru: gru: GRU has 0 layers, expected 1 to 4"},
      {"too many gain layers", [](DfnEdit& r) { r.params.gain_gru_layers = 5; },
       "gain_gru: gru: GRU has 5 layers, expected 1 to 4"},
      {"gain projection", [](DfnEdit& r) { r.params.gain_gru.linear_out.reset(); },
       "gain_gru: SqueezedGru is configured with an output layer but no weights were provided"},
      {"coefficient GRU layer", [](DfnEdit& r) { r.params.coef_gru.gru.layers[0].reset(); },
       "coef_gru: gru: GruParams missing layer parameters"},
      {"weights of another size",
       [](DfnEdit& r) {
         // Assigning a whole new record swaps in weights built for 8 channels.
         r = deep_filter_net_record(DfnSizes{.channels = 8});
         // With the parameters claiming 4 channels, encoder.band_conv0 is the layer that reports
         // the mismatch.
         r.params.channels = 4;
       },
       "encoder.band_conv0: Conv2d weight has shape [8, 1, 2, 3], expected [4, 1, 2, 3]"},
  };
  // deep_filter_net_record is passed by pointer, so it must match the (const DfnSizes&, uint32_t)
  // signature.
  expect_refusals<DeepFilterNet>(cases, &deep_filter_net_record);
}

using VadEdit = DfnRecord<DfnVadParams>;

TEST(DfnVad, RefusesEveryRecordAStepWouldTripOver) {
  // DfnVad applies the same size and bound checks under its own name, but its vad config and
  // vad_decoder are plain members edited with a dot rather than reset as a whole.
  const std::vector<Refusal<DfnVadParams>> cases = {
      {"band matrix",
       [](VadEdit& r) {
         // Eight rows instead of the nine bins of fft_size 16.
         r.params.band_matrix = r.weights->filled(Shape{8, 4}, 0.1f);
       },
       "DfnVad band_matrix has shape [8, 4], expected [9, 4] (fft_size 16, erb_bands 4)"},
      {"features before the oldest frame", [](VadEdit& r) { r.params.input_kernel_t = 4; },
       "DfnVad input_kernel_t 4 exceeds the 3 frames up to the feature window's end (df_taps 3 "
       "- filter_lookahead 1 + feature_lookahead 1)"},
      {"zero embedding", [](VadEdit& r) { r.params.embed_dim = 0; },
       "DfnVad embed_dim is 0, expected 1 to 65536"},
      {"multi-frame head", [](VadEdit& r) { r.params.vad.kernel_t = 3; },
       "vad.kernel_t is 3, expected 1: the voice-activity head sees a single frame"},
      {"head norm", [](VadEdit& r) { r.params.vad_decoder.conv0.norm.reset(); },
       "vad_decoder.conv0: Conv2dNormAct is configured with a norm layer but no weights were "
       "provided"},
      {"embedding group",
       [](VadEdit& r) { r.params.encoder.embed_gru.linear_in.linears[0].reset(); },
       "encoder.embed_gru: linear_in: Params should exist"},
  };
  expect_refusals<DfnVad>(cases, &dfn_vad_record);
}

}  // namespace
}  // namespace oxa::morvak
