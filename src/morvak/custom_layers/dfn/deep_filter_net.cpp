/*
 * Runs one DeepFilterNet step per hop and builds the network from its parameter record. create
 * validates the sizes through DfnFeatures::create and check_size, checks the inverse band matrix,
 * and builds the encoder, both decoders and the optional VAD decoder, returning the first error it
 * meets. step scales the window into features and encodes them. Then it filters the low bins with
 * the predicted complex taps across the whole window and copies the high bins of the output frame
 * unfiltered. Finally it applies the ERB gains to every bin and undoes the feature scaling.
 */
#include "morvak/custom_layers/dfn/deep_filter_net.h"

#include <string>
#include <utility>

#include "morvak/custom_layers/common/complex_spectrogram_filter.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/custom_layers/dfn/erb_mask.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/reshape.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {

Result<std::unique_ptr<DeepFilterNet>> DeepFilterNet::create(const DeepFilterNetParams& p) {
  auto features = DfnFeatures::create("DeepFilterNet", p, p.band_matrix);
  if (!features) return features.error();
  // embed_dim is checked here because DfnFeatures::create validates only the sizes common to both
  // records.
  OXA_TRY(check_size("DeepFilterNet", "embed_dim", p.embed_dim));
  if (p.upsample == UpsampleConv::Transposed) {
    return Error{"not implemented: Transposed upsampling convolution not supported yet"};
  }
  // The VAD configuration and its decoder weights must come together; weights without a
  // configuration are ignored.
  if (p.vad && !p.vad_decoder) return Error{"Expected VAD decoder params"};
  const size_t bins = features->bins();
  // The inverse matrix maps erb_bands gains onto bins = fft_size / 2 + 1 bins, e.g. 32 × 481 for
  // fft_size 960; its shape error gets the two sizes appended.
  if (auto shape = check_weight_shape(p.band_inverse_matrix, {p.erb_bands, bins},
                                      "DeepFilterNet band_inverse_matrix");
      !shape) {
    return Error{shape.error().message + " (fft_size " + std::to_string(p.fft_size) +
                 ", erb_bands " + std::to_string(p.erb_bands) + ")"};
  }
  auto encoder = DfnEncoder::create(encoder_config(p, p.embed_dim, p.embed_layers, p.linear_groups),
                                    p.encoder);
  if (!encoder) return encoder.error();
  auto erb_decoder = ErbDecoder::create({.channels = p.channels,
                                         .erb_bands = p.erb_bands,
                                         .conv_kernel_t = p.conv_kernel_t,
                                         .conv_kernel_f = p.conv_kernel_f,
                                         .embed_dim = p.embed_dim,
                                         .gain_gru_layers = p.gain_gru_layers,
                                         .linear_groups = p.linear_groups,
                                         .separable = p.separable,
                                         .gain_activation = p.gain_activation},
                                        p);
  if (!erb_decoder) return erb_decoder.error();
  auto df_decoder = DfDecoder::create({.channels = p.channels,
                                       .df_bins = p.df_bins,
                                       .df_taps = p.df_taps,
                                       .embed_dim = p.embed_dim,
                                       .coef_gru_layers = p.coef_gru_layers,
                                       .linear_groups = p.linear_groups,
                                       .separable = p.separable,
                                       .coef_activation = p.coef_activation},
                                      p);
  if (!df_decoder) return df_decoder.error();
  std::optional<VadDecoder> vad_decoder;
  if (p.vad) {
    auto built = VadDecoder::create(*p.vad, p.embed_dim, *p.vad_decoder);
    if (!built) return built.error();
    vad_decoder = std::move(*built);
  }
  // The output frame is df_taps − 1 − filter_lookahead: df_taps 5 and filter_lookahead 2 give
  // frame 2, leaving two newer frames. DfnFeatures::create rejected filter_lookahead ≥ df_taps, so
  // this cannot wrap.
  return std::unique_ptr<DeepFilterNet>(new DeepFilterNet(
      std::move(*features), std::move(*encoder), std::move(*erb_decoder), std::move(*df_decoder),
      std::move(vad_decoder), p.band_inverse_matrix.view(), p.df_taps,
      p.df_taps - 1 - p.filter_lookahead));
}

DeepFilterNet::DeepFilterNet(DfnFeatures features, DfnEncoder encoder, ErbDecoder erb_decoder,
                             DfDecoder df_decoder, std::optional<VadDecoder> vad_decoder,
                             Tensor band_inverse_matrix, size_t window_frames, size_t output_frame)
    : features_(std::move(features)),
      encoder_(std::move(encoder)),
      erb_decoder_(std::move(erb_decoder)),
      df_decoder_(std::move(df_decoder)),
      vad_decoder_(std::move(vad_decoder)),
      band_inverse_matrix_(std::move(band_inverse_matrix)),
      window_frames_(window_frames),
      output_frame_(output_frame) {}

NetworkOutput DeepFilterNet::step(Arenas& arenas, const Tensor& window) {
  StackArena& stack = arenas.stack;
  DfnFeatures::Output in = features_.forward(window, stack);
  DfnEncoder::Output enc =
      encoder_.forward(std::move(in.erb), std::move(in.spec), stack, arenas.persistent);
  std::optional<Tensor> vad;
  // The VAD decoder reads the embedding with an axis inserted at 1, [1, 1, T', embed_dim].
  if (vad_decoder_) vad = vad_decoder_->forward(unsqueeze(enc.emb.view(), 1), stack);
  Tensor mask =
      erb_decoder_.forward(enc.emb, enc.e3, enc.e2, enc.e1, enc.e0, stack, arenas.persistent);
  Tensor coefs = df_decoder_.forward(enc.emb, enc.c0, stack, arenas.persistent);

  const size_t bins = features_.bins();
  const size_t df_bins = features_.df_bins();
  const size_t taps = window_frames_;
  // frames is the encoder's T'; the filter layout below needs it to match the coefficients' second
  // axis.
  const size_t frames = coefs.size(1);
  const auto low_end = static_cast<int64_t>(df_bins);
  const auto o = static_cast<int64_t>(output_frame_);
  Tensor y = Tensor::empty_in(stack, Shape{1, 2, bins, 1});
  // Coefficient channel 2·k + p is tap k, part p: seen as [T', 2, df_bins,
  // df_taps] for the filter, which runs over every frame of the window.
  Tensor filter = std::move(coefs).with_layout(Shape{frames, 2, df_bins, taps},
                                               Strides{{df_bins * 2 * taps, 1, 2 * taps, 2}});
  Tensor low = slice(y, {{}, {}, {0, low_end}, {}});
  // The filter combines every window frame of each low bin into one value, written straight into
  // y's low bins.
  copy_into(low, complex_spectrogram_filter(std::move(filter),
                                            slice(in.scaled, {{}, {}, {0, low_end}, {}}), stack));
  // The bins above the filter are the output frame's, unfiltered.
  Tensor high = slice(y, {{}, {}, {low_end, Range::kOpen}, {}});
  // Only frame o of the high bins is taken, since those bins have no filter taps.
  copy_into(high, slice(in.scaled, {{}, {}, {low_end, Range::kOpen}, {o, o + 1}}));
  // [1, 2, F, 1] and [1, 2, 1, F] share one layout.
  Tensor by_bin =
      y.view().with_layout(Shape{1, 2, 1, bins}, Strides::contiguous(Shape{1, 2, 1, bins}));
  // The mask's result is not kept, so the gains reach y through the by_bin view, covering filtered
  // and unfiltered bins alike.
  apply_erb_mask(std::move(mask), by_bin, band_inverse_matrix_, stack);
  // The features multiplied the window by spectrum_scale; dividing here returns the enhanced frame
  // to the window's scale.
  div_scalar(y, features_.spectrum_scale());
  return NetworkOutput{std::move(y), std::move(vad)};
}

// Only the three blocks that hold GRU state are reset; the VAD decoder is left as is.
void DeepFilterNet::reset_state() {
  encoder_.reset_state();
  erb_decoder_.reset_state();
  df_decoder_.reset_state();
}

}  // namespace oxa::morvak
