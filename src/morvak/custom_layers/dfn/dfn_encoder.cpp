/*
 * Embeds DeepFilterNet features into one vector per output frame. encoder_config copies the
 * record's common sizes, and create builds six convolution blocks that share ReLU, frequency
 * padding and batch norm, followed by a grouped linear layer and a GRU. forward has two paths. The
 * ERB path runs band_conv0 to band_conv3, each feeding the next through its kept output. The
 * spectrum path runs spec_conv0, then spec_conv1 and the linear layer. The flattened last band map
 * and the ReLU'd spectrum embedding are joined per frame and passed through the GRU.
 */
#include "morvak/custom_layers/dfn/dfn_encoder.h"

#include <array>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/tensor/ops/concat.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"

namespace oxa::morvak {
namespace {

// [1, C, T, F] → [1, T, F·C], channels fastest: the rows the linear layers
// read.
Tensor channels_last_rows(const Tensor& x, Arena arena) {
  // After the permute, element (c, t, f) lands at f·C + c in row t: C = 4, f = 2, c = 1 gives
  // index 9.
  static constexpr std::array<size_t, 4> kChannelsLast{0, 2, 3, 1};
  return flatten(permute(x, kChannelsLast, arena));
}

}  // namespace

DfnEncoderConfig encoder_config(const DfnCommonParams& p, size_t embed_dim, size_t embed_layers,
                                size_t linear_groups) {
  return DfnEncoderConfig{.channels = p.channels,
                          .erb_bands = p.erb_bands,
                          .df_bins = p.df_bins,
                          .input_kernel_t = p.input_kernel_t,
                          .input_kernel_f = p.input_kernel_f,
                          .conv_kernel_t = p.conv_kernel_t,
                          .conv_kernel_f = p.conv_kernel_f,
                          .embed_dim = embed_dim,
                          .embed_layers = embed_layers,
                          .linear_groups = linear_groups,
                          .separable = p.separable};
}

Result<DfnEncoder> DfnEncoder::create(const DfnEncoderConfig& c, const DfnEncoderWeights& weights) {
  // Every block outputs c.channels maps; the callers choose only the kernel, input channels,
  // frequency stride and time padding.
  auto block = [&](const char* name, size_t kt, size_t kf, size_t in, size_t freq_stride,
                   bool time_pad, const Conv2dNormActParams& w) {
    const Conv2dNormActConfig config{.kernel_t = kt,
                                     .kernel_f = kf,
                                     .in_channels = in,
                                     .out_channels = c.channels,
                                     .freq_stride = freq_stride,
                                     .activation = Activation::ReLU,
                                     .freq_pad = true,
                                     .time_pad = time_pad,
                                     .separable = c.separable,
                                     .norm = true};
    return within(name, Conv2dNormAct::create(config, w));
  };
  const size_t kt0 = c.input_kernel_t, kf0 = c.input_kernel_f;
  const size_t kt = c.conv_kernel_t, kf = c.conv_kernel_f;
  // band_conv0 reads the one-channel ERB map with the input kernel and no time padding, which is
  // why forward expects Tf − input_kernel_t + 1 frames out.
  auto band_conv0 = block("encoder.band_conv0", kt0, kf0, 1, 1, false, weights.band_conv0);
  if (!band_conv0) return band_conv0.error();
  // A frequency stride of 2 halves the bands, so erb_bands 32 becomes 16 after band_conv1 and 8
  // after band_conv2, and band_conv3 keeps 8.
  auto band_conv1 = block("encoder.band_conv1", kt, kf, c.channels, 2, true, weights.band_conv1);
  if (!band_conv1) return band_conv1.error();
  auto band_conv2 = block("encoder.band_conv2", kt, kf, c.channels, 2, true, weights.band_conv2);
  if (!band_conv2) return band_conv2.error();
  auto band_conv3 = block("encoder.band_conv3", kt, kf, c.channels, 1, true, weights.band_conv3);
  if (!band_conv3) return band_conv3.error();
  // The spectrum input has two channels, the real and imaginary parts.
  auto spec_conv0 = block("encoder.spec_conv0", kt0, kf0, 2, 1, false, weights.spec_conv0);
  if (!spec_conv0) return spec_conv0.error();
  auto spec_conv1 = block("encoder.spec_conv1", kt, kf, c.channels, 2, true, weights.spec_conv1);
  if (!spec_conv1) return spec_conv1.error();
  // A flattened e3 row has channels·erb_bands/4 values, e.g. 64·32/4 = 512. spec_embed maps
  // spec_conv1's channels·df_bins/2 values to the same width, so the GRU input is twice that,
  // 1024.
  const size_t band_embedding = c.channels * c.erb_bands / 4;
  auto spec_embed =
      within("encoder.spec_embed", GroupedLinear::create(c.channels * c.df_bins / 2, band_embedding,
                                                         c.linear_groups, weights.spec_embed));
  if (!spec_embed) return spec_embed.error();
  auto embed_gru =
      within("encoder.embed_gru", SqueezedGru::create({.input_size = band_embedding * 2,
                                                       .hidden_size = c.embed_dim,
                                                       .num_layers = c.embed_layers,
                                                       .linear_groups = c.linear_groups},
                                                      weights.embed_gru));
  if (!embed_gru) return embed_gru.error();
  return DfnEncoder(c, std::move(*band_conv0), std::move(*band_conv1), std::move(*band_conv2),
                    std::move(*band_conv3), std::move(*spec_conv0), std::move(*spec_conv1),
                    std::move(*spec_embed), std::move(*embed_gru));
}

DfnEncoder::DfnEncoder(const DfnEncoderConfig& config, Conv2dNormAct band_conv0,
                       Conv2dNormAct band_conv1, Conv2dNormAct band_conv2, Conv2dNormAct band_conv3,
                       Conv2dNormAct spec_conv0, Conv2dNormAct spec_conv1, GroupedLinear spec_embed,
                       SqueezedGru embed_gru)
    : config_(config),
      band_conv0_(std::move(band_conv0)),
      band_conv1_(std::move(band_conv1)),
      band_conv2_(std::move(band_conv2)),
      band_conv3_(std::move(band_conv3)),
      spec_conv0_(std::move(spec_conv0)),
      spec_conv1_(std::move(spec_conv1)),
      spec_embed_(std::move(spec_embed)),
      embed_gru_(std::move(embed_gru)) {}

DfnEncoder::Output DfnEncoder::forward(Tensor feat_erb, Tensor feat_spec, Arena arena,
                                       PersistentArena& persistent) {
  OXA_INVARIANT(feat_erb.ndim() == 4 && feat_erb.size(2) >= config_.input_kernel_t,
                "DfnEncoder needs at least %zu feature frames", config_.input_kernel_t);
  // In DeepFilterNet the feature window spans exactly input_kernel_t frames, so T' is 1 there: a
  // kernel of 3 on 3 frames gives 3 − 3 + 1.
  const size_t frames = feat_erb.size(2) - config_.input_kernel_t + 1;
  const size_t c = config_.channels;
  const size_t bands = config_.erb_bands;
  // The /2 and /4 widths rely on erb_bands being a multiple of 4, which DfnFeatures::create
  // enforces.
  Output out{Tensor::empty_in(arena, Shape{1, c, frames, bands}),
             Tensor::empty_in(arena, Shape{1, c, frames, bands / 2}),
             Tensor::empty_in(arena, Shape{1, c, frames, bands / 4}),
             Tensor::empty_in(arena, Shape{1, c, frames, bands / 4}),
             Tensor::empty_in(arena, Shape{1, frames, config_.embed_dim}),
             Tensor::empty_in(arena, Shape{1, c, frames, config_.df_bins})};
  copy_into(out.e0, band_conv0_.forward(std::move(feat_erb), arena));
  // Each block reads the previous block's kept copy, so e0 to e3 stay available for the ERB
  // decoder's skips.
  copy_into(out.e1, band_conv1_.forward(out.e0.view(), arena));
  copy_into(out.e2, band_conv2_.forward(out.e1.view(), arena));
  copy_into(out.e3, band_conv3_.forward(out.e2.view(), arena));
  copy_into(out.c0, spec_conv0_.forward(std::move(feat_spec), arena));
  // spec_conv1's map is only scratch; only c0 is kept for the deep-filter decoder.
  Tensor spec_emb = spec_embed_.forward(
      channels_last_rows(spec_conv1_.forward(out.c0.view(), arena), arena), arena);
  apply_activation(spec_emb, Activation::ReLU);
  // Band rows come first and the spectrum embedding second along the last axis; the GRU's input
  // weights depend on this order.
  Tensor emb = concat(channels_last_rows(out.e3, arena), spec_emb, -1, arena);
  // The GRU advances one step per frame, keeping its state in `persistent`.
  copy_into(out.emb, embed_gru_.forward(std::move(emb), arena, persistent));
  return out;
}

}  // namespace oxa::morvak
