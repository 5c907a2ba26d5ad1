/*
 * Builds and runs the deep-filter coefficient head. create checks the activation and builds three
 * blocks in order: a GRU over the embedding, a convolution from the encoder's c0 map to 2·df_taps
 * channels, and a grouped linear layer to df_bins·df_taps·2 values per frame. forward passes the
 * embedding through the GRU and linear layer and applies the optional tanh, reshaping the result
 * into per-bin coefficients. It then adds the convolution's output, permuted to channels last, so
 * both paths yield the same [1, T', df_bins, 2·df_taps] tensor.
 */
#include "morvak/custom_layers/dfn/df_decoder.h"

#include <array>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"

namespace oxa::morvak {

Result<DfDecoder> DfDecoder::create(const DfDecoderConfig& c, const DeepFilterNetParams& weights) {
  if (c.coef_activation != Activation::Tanh && c.coef_activation != Activation::Linear) {
    // activation_name supplies the rejected activation's name for the message.
    return Error{std::string("Unsupported activation ") + activation_name(c.coef_activation) +
                 " in DfDecoder"};
  }
  auto coef_gru = within("coef_gru", SqueezedGru::create({.input_size = c.embed_dim,
                                                          .hidden_size = c.embed_dim,
                                                          .num_layers = c.coef_gru_layers,
                                                          .linear_groups = c.linear_groups},
                                                         weights.coef_gru));
  if (!coef_gru) return coef_gru.error();
  // The skip path turns the encoder's channels into the 2·df_taps coefficient channels; its
  // permuted output must match coefs' shape in add_assign.
  const Conv2dNormActConfig skip{.in_channels = c.channels,
                                 .out_channels = 2 * c.df_taps,
                                 .activation = Activation::ReLU,
                                 .freq_pad = true,
                                 .time_pad = true,
                                 .separable = c.separable,
                                 .norm = true};
  auto coef_skip = within("coef_skip", Conv2dNormAct::create(skip, weights.coef_skip));
  if (!coef_skip) return coef_skip.error();
  // One linear row per frame holds every coefficient: df_bins 96 and df_taps 5 give 960 values,
  // later regrouped as 96 bins of 10 channels.
  auto coef_out = within("coef_out", GroupedLinear::create(c.embed_dim, c.df_bins * c.df_taps * 2,
                                                           c.linear_groups, weights.coef_out));
  if (!coef_out) return coef_out.error();
  return DfDecoder(std::move(*coef_gru), std::move(*coef_skip), std::move(*coef_out),
                   c.coef_activation, c.df_bins, c.df_taps);
}

DfDecoder::DfDecoder(SqueezedGru coef_gru, Conv2dNormAct coef_skip, GroupedLinear coef_out,
                     Activation coef_activation, size_t df_bins, size_t df_taps)
    : coef_gru_(std::move(coef_gru)),
      coef_skip_(std::move(coef_skip)),
      coef_out_(std::move(coef_out)),
      coef_activation_(coef_activation),
      df_bins_(df_bins),
      df_taps_(df_taps) {}

Tensor DfDecoder::forward(const Tensor& emb, const Tensor& c0, Arena arena,
                          PersistentArena& persistent) {
  // Only the rank is checked; emb's sizes follow from how the encoder was built.
  OXA_INVARIANT(emb.ndim() >= 2, "Unexpected input shape [%zu]", emb.size(-1));
  const auto b = static_cast<int64_t>(emb.size(0));
  const auto t = static_cast<int64_t>(emb.size(1));
  const auto bins = static_cast<int64_t>(df_bins_);
  const auto channels = static_cast<int64_t>(2 * df_taps_);
  // Taken first, so that a stack arena reclaims all the scratch at once.
  Tensor coefs = Tensor::empty_in(arena, Shape{emb.size(0), emb.size(1), df_bins_, 2 * df_taps_});
  {
    // The GRU advances its state in `persistent` while its output and the linear result are
    // scratch in `arena`.
    Tensor c = coef_out_.forward(coef_gru_.forward(emb.view(), arena, persistent), arena);
    // Only Tanh and Linear are built; Linear leaves the values as they are.
    if (coef_activation_ == Activation::Tanh) apply_activation(c, Activation::Tanh);
    // Each frame's row splits row-major into bins, so channel ch of bin b comes from row index
    // b·2·df_taps + ch.
    copy_into(coefs, reshape(std::move(c), {b, t, bins, channels}));
  }
  static constexpr std::array<size_t, 4> kChannelsLast{0, 2, 3, 1};
  // [1, 2·df_taps, T', df_bins] → [1, T', df_bins, 2·df_taps].
  add_assign(coefs, permute(coef_skip_.forward(c0.view(), arena), kChannelsLast, arena));
  return coefs;
}

}  // namespace oxa::morvak
