#pragma once

// DeepFilterNet parameter records built in code, with seeded weights whose
// shapes follow from the record's sizes the way the model exporter lays them
// out. A test edits the sizes or the record to reach the case it needs.

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::testing {

// The hyperparameters of a record. The defaults are a tiny network with
// every path exercised: separable blocks, two groups, a look-ahead and a
// voice-activity head with one extra layer.
struct DfnSizes {
  uint64_t fft_size = 16;  // F = 9 bins
  uint64_t hop_size = 8;
  uint64_t erb_bands = 4;
  uint64_t df_bins = 4;
  uint64_t df_taps = 3;
  uint64_t filter_lookahead = 1;
  uint64_t feature_lookahead = 1;
  uint64_t input_kernel_t = 2;
  uint64_t input_kernel_f = 3;
  uint64_t conv_kernel_t = 1;
  uint64_t conv_kernel_f = 3;
  uint64_t channels = 4;
  bool separable = true;
  uint64_t embed_dim = 8;
  uint64_t embed_layers = 1;
  uint64_t gain_gru_layers = 1;
  uint64_t coef_gru_layers = 1;
  uint64_t linear_groups = 2;
  Activation gain_activation = Activation::Sigmoid;
  Activation coef_activation = Activation::Tanh;
  std::optional<dfn::VadConfig> vad = dfn::VadConfig{
      .channels = 4, .kernel_t = 1, .kernel_f = 3, .extra_layers = 1, .lookahead = 0};
};

// The published 48 kHz configuration, with three embedding GRU layers instead
// of one and 8 groups in every grouped layer (the record has one group count);
// no voice-activity head.
inline DfnSizes dfn3_sizes() {
  return DfnSizes{.fft_size = 960,
                  .hop_size = 480,
                  .erb_bands = 32,
                  .df_bins = 96,
                  .df_taps = 5,
                  .filter_lookahead = 2,
                  .feature_lookahead = 2,
                  .input_kernel_t = 3,
                  .input_kernel_f = 3,
                  .conv_kernel_t = 1,
                  .conv_kernel_f = 3,
                  .channels = 64,
                  .separable = true,
                  .embed_dim = 256,
                  .embed_layers = 3,
                  .gain_gru_layers = 2,
                  .coef_gru_layers = 2,
                  .linear_groups = 8,
                  .vad = std::nullopt};
}

// Owns the floats behind a record's weights and hands out read-only views of
// them, as the model file does. Values come from a seeded generator whose raw
// output the standard fixes, so every platform builds the same record.
class WeightStore {
 public:
  explicit WeightStore(uint32_t seed) : rng_(seed) {}
  WeightStore(const WeightStore&) = delete;
  WeightStore& operator=(const WeightStore&) = delete;

  Tensor values(const Shape& shape, std::vector<float> values) {
    const std::vector<float>& kept = buffers_.emplace_back(std::move(values));
    return Tensor::borrowed(kept.data(), kept.size(), shape, Strides::contiguous(shape));
  }

  Tensor filled(const Shape& shape, float value) {
    return values(shape, std::vector<float>(shape.numel(), value));
  }

  // Uniform in [low, high).
  Tensor uniform(const Shape& shape, float low, float high) {
    std::vector<float> v(shape.numel());
    for (float& x : v) x = low + (high - low) * static_cast<float>(rng_() >> 8) / 16777216.0f;
    return values(shape, std::move(v));
  }

  // Uniform in ±1/√fan_in, the usual initialisation scale.
  Tensor scaled(const Shape& shape, size_t fan_in) {
    const float bound = 1.0f / std::sqrt(static_cast<float>(fan_in));
    return uniform(shape, -bound, bound);
  }

 private:
  std::mt19937 rng_;
  std::deque<std::vector<float>> buffers_;  // a deque never moves what it holds
};

// A record and the store its weights borrow from; the store is destroyed
// after the record.
template <class Params>
struct DfnRecord {
  std::unique_ptr<WeightStore> weights;
  Params params;
};

namespace dfn_weights {

inline Conv2dParams conv(WeightStore& w, size_t out, size_t in_per_group, size_t kt, size_t kf) {
  return {w.scaled(Shape{out, in_per_group, kt, kf}, in_per_group * kt * kf),
          w.uniform(Shape{out}, -0.1f, 0.1f)};
}

inline BatchNorm2dParams norm(WeightStore& w, size_t channels) {
  return {w.uniform(Shape{channels}, 0.5f, 1.5f), w.uniform(Shape{channels}, -0.1f, 0.1f),
          w.uniform(Shape{channels}, -0.1f, 0.1f), w.uniform(Shape{channels}, 0.5f, 1.5f)};
}

// A Conv2dNormAct with batch norm: grouped over gcd(in, out) when separable,
// then a pointwise convolution unless the kernel is 1 × 1.
inline Conv2dNormActParams block(WeightStore& w, size_t in, size_t out, size_t kt, size_t kf,
                                 bool separable) {
  const size_t groups = separable ? std::gcd(in, out) : 1;
  Conv2dNormActParams p{conv(w, out, in / groups, kt, kf), std::nullopt, norm(w, out)};
  if (groups > 1 && kt * kf > 1) p.pointwise = conv(w, out, out, 1, 1);
  return p;
}

// A pixel-shuffle block to `upscale` · out channels.
inline Conv2dNormActParams shuffle_block(WeightStore& w, size_t in, size_t out, size_t kt,
                                         size_t kf, size_t upscale, bool separable) {
  const size_t channels = upscale * out;
  if (!separable) return {conv(w, channels, in, kt, kf), std::nullopt, norm(w, channels)};
  return {conv(w, in, 1, kt, kf), conv(w, channels, in, 1, 1), norm(w, channels)};
}

inline GroupedLinearParams grouped_linear(WeightStore& w, size_t in, size_t out, size_t groups) {
  GroupedLinearParams p{.count = groups, .linears = {}};
  for (size_t g = 0; g < groups; ++g) {
    p.linears[g] = LinearParams{w.scaled(Shape{in / groups, out / groups}, in / groups),
                                w.uniform(Shape{out / groups}, -0.1f, 0.1f)};
  }
  return p;
}

inline GruWeights gru(WeightStore& w, size_t in, size_t hidden, size_t layers) {
  GruWeights p{.count = layers, .layers = {}};
  for (size_t l = 0; l < layers; ++l) {
    p.layers[l] = GruLayerParams{w.scaled(Shape{l == 0 ? in : hidden, 3 * hidden}, hidden),
                                 w.scaled(Shape{hidden, 3 * hidden}, hidden),
                                 w.uniform(Shape{3 * hidden}, -0.1f, 0.1f),
                                 w.uniform(Shape{3 * hidden}, -0.1f, 0.1f)};
  }
  return p;
}

inline SqueezedGruWeights squeezed_gru(WeightStore& w, size_t in, size_t hidden,
                                       std::optional<size_t> out, size_t layers, size_t groups) {
  SqueezedGruWeights p{grouped_linear(w, in, hidden, groups), gru(w, hidden, hidden, layers),
                       std::nullopt};
  if (out) p.linear_out = grouped_linear(w, hidden, *out, groups);
  return p;
}

inline DfnEncoderWeights encoder(WeightStore& w, const DfnSizes& s) {
  const size_t c = s.channels, kt0 = s.input_kernel_t, kf0 = s.input_kernel_f;
  const size_t kt = s.conv_kernel_t, kf = s.conv_kernel_f;
  const size_t band_embedding = c * s.erb_bands / 4;
  return {block(w, 1, c, kt0, kf0, s.separable),
          block(w, c, c, kt, kf, s.separable),
          block(w, c, c, kt, kf, s.separable),
          block(w, c, c, kt, kf, s.separable),
          block(w, 2, c, kt0, kf0, s.separable),
          block(w, c, c, kt, kf, s.separable),
          grouped_linear(w, c * s.df_bins / 2, band_embedding, s.linear_groups),
          squeezed_gru(w, 2 * band_embedding, s.embed_dim, std::nullopt, s.embed_layers,
                       s.linear_groups)};
}

inline VadDecoderParams vad_decoder(WeightStore& w, const dfn::VadConfig& vad, size_t embed_dim) {
  VadDecoderParams p{
      block(w, 1, vad.channels, vad.kernel_t, vad.kernel_f, false),
      {w.scaled(Shape{embed_dim, 1}, embed_dim), w.uniform(Shape{1}, -0.1f, 0.1f)},
      {w.scaled(Shape{vad.channels, 1}, vad.channels), w.uniform(Shape{1}, -0.1f, 0.1f)},
      vad.extra_layers,
      {}};
  for (size_t i = 0; i < vad.extra_layers; ++i) {
    p.extra[i] = block(w, vad.channels, vad.channels, vad.kernel_t, vad.kernel_f, false);
  }
  return p;
}

inline void common(DfnCommonParams& p, const DfnSizes& s) {
  p.fft_size = s.fft_size;
  p.hop_size = s.hop_size;
  p.erb_bands = s.erb_bands;
  p.df_bins = s.df_bins;
  p.df_taps = s.df_taps;
  p.filter_lookahead = s.filter_lookahead;
  p.feature_lookahead = s.feature_lookahead;
  p.input_kernel_t = s.input_kernel_t;
  p.input_kernel_f = s.input_kernel_f;
  p.conv_kernel_t = s.conv_kernel_t;
  p.conv_kernel_f = s.conv_kernel_f;
  p.channels = s.channels;
  p.separable = s.separable;
}

}  // namespace dfn_weights

// A DeepFilterNet record whose every weight fits `sizes`.
inline DfnRecord<DeepFilterNetParams> deep_filter_net_record(const DfnSizes& s, uint32_t seed = 1) {
  namespace dw = dfn_weights;
  auto store = std::make_unique<WeightStore>(seed);
  WeightStore& w = *store;
  DeepFilterNetParams p;
  dw::common(p, s);
  p.embed_dim = s.embed_dim;
  p.embed_layers = s.embed_layers;
  p.gain_gru_layers = s.gain_gru_layers;
  p.coef_gru_layers = s.coef_gru_layers;
  p.linear_groups = s.linear_groups;
  p.gain_activation = s.gain_activation;
  p.coef_activation = s.coef_activation;
  p.vad = s.vad;
  const size_t bins = s.fft_size / 2 + 1, c = s.channels;
  const bool sep = s.separable;
  const size_t kt = s.conv_kernel_t, kf = s.conv_kernel_f;
  p.band_matrix = w.uniform(Shape{bins, s.erb_bands}, 0.0f, 1.0f);
  p.encoder = dw::encoder(w, s);
  p.gain_gru = dw::squeezed_gru(w, s.embed_dim, s.embed_dim, c * s.erb_bands / 4, s.gain_gru_layers,
                                s.linear_groups);
  p.skip3 = dw::block(w, c, c, 1, 1, sep);
  p.up3 = dw::block(w, c, c, kt, kf, sep);
  p.skip2 = dw::block(w, c, c, 1, 1, sep);
  p.up2 = dw::shuffle_block(w, c, c, kt, kf, 2, sep);
  p.skip1 = dw::block(w, c, c, 1, 1, sep);
  p.up1 = dw::shuffle_block(w, c, c, kt, kf, 2, sep);
  p.skip0 = dw::block(w, c, c, 1, 1, sep);
  p.gain_out = dw::block(w, c, 1, kt, kf, sep);
  p.coef_gru = dw::squeezed_gru(w, s.embed_dim, s.embed_dim, std::nullopt, s.coef_gru_layers,
                                s.linear_groups);
  p.coef_skip = dw::block(w, c, 2 * s.df_taps, 1, 1, sep);
  p.coef_out = dw::grouped_linear(w, s.embed_dim, s.df_bins * s.df_taps * 2, s.linear_groups);
  if (s.vad) p.vad_decoder = dw::vad_decoder(w, *s.vad, s.embed_dim);
  p.band_inverse_matrix = w.uniform(Shape{s.erb_bands, bins}, 0.0f, 1.0f);
  return {std::move(store), std::move(p)};
}

// A DfnVad record whose every weight fits `sizes`; its head is sizes.vad.
inline DfnRecord<DfnVadParams> dfn_vad_record(const DfnSizes& s, uint32_t seed = 1) {
  namespace dw = dfn_weights;
  auto store = std::make_unique<WeightStore>(seed);
  WeightStore& w = *store;
  DfnVadParams p;
  dw::common(p, s);
  p.embed_dim = s.embed_dim;
  p.embed_layers = s.embed_layers;
  p.linear_groups = s.linear_groups;
  p.vad = s.vad.value();
  p.band_matrix = w.uniform(Shape{s.fft_size / 2 + 1, s.erb_bands}, 0.0f, 1.0f);
  p.encoder = dw::encoder(w, s);
  p.vad_decoder = dw::vad_decoder(w, p.vad, s.embed_dim);
  return {std::move(store), std::move(p)};
}

}  // namespace oxa::morvak::testing
