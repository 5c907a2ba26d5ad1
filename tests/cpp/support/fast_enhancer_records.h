#pragma once

// FastEnhancer parameter records built in code: every weight shaped from the
// record's sizes and filled from a seeded generator, scaled by its fan-in so
// that activations keep a moderate range through the whole network.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/tensor/tensor.h"

namespace oxa::testing {

// [0, 1) from 24 random bits.
inline float unit_interval(uint32_t bits) { return static_cast<float>(bits >> 8) * 0x1p-24f; }

// An owned tensor of `shape` with values uniform in [−1, 1), e.g. a window.
inline morvak::Tensor random_tensor(const morvak::Shape& shape, uint32_t seed) {
  std::mt19937 random(seed);
  morvak::Tensor t = morvak::Tensor::zeros(shape);
  for (float& v : t.as_mut_slice()) v = unit_interval(random()) * 2.0f - 1.0f;
  return t;
}

// The hyperparameters of a record; the defaults make a small network that
// uses every kind of block.
struct FastEnhancerSizes {
  uint64_t fft_size = 32;
  uint64_t channels = 4;
  uint64_t input_kernel_f = 4;
  uint64_t downsample = 2;
  uint64_t decoder_kernel_f = 3;
  uint64_t decoder_layers = 2;
  uint64_t encoder_kernel_f = 3;
  uint64_t lookahead_frames = 1;
  uint64_t encoder_layers = 2;
  uint64_t lookahead_layers = 1;
  uint64_t filter_taps = 3;
  uint64_t rnn_blocks = 2;
  uint64_t rnn_channels = 6;
  uint64_t rnn_freq = 4;
  uint64_t rnn_hidden = 8;
  morvak::Activation activation = morvak::Activation::SiLU;
};

// A complete record for `sizes`: the configured encoder blocks, RNNFormer
// blocks and decoder layers are present, the other slots absent, and every
// optional bias and batch normalisation is present. The record owns its
// weights; `params` holds views of them, and edits to it may point at
// tensors made by weight().
class FastEnhancerRecord {
 public:
  explicit FastEnhancerRecord(const FastEnhancerSizes& sizes, uint32_t seed = 1) : random_(seed) {
    const FastEnhancerSizes& s = sizes;
    morvak::FastEnhancerParams& p = params;
    p.fft_size = s.fft_size;
    p.channels = s.channels;
    p.input_kernel_f = s.input_kernel_f;
    p.downsample = s.downsample;
    p.decoder_kernel_f = s.decoder_kernel_f;
    p.decoder_layers = s.decoder_layers;
    p.encoder_kernel_f = s.encoder_kernel_f;
    p.lookahead_frames = s.lookahead_frames;
    p.encoder_layers = s.encoder_layers;
    p.lookahead_layers = s.lookahead_layers;
    p.filter_taps = s.filter_taps;
    p.rnn_blocks = s.rnn_blocks;
    p.rnn_channels = s.rnn_channels;
    p.rnn_freq = s.rnn_freq;
    p.rnn_hidden = s.rnn_hidden;
    p.activation = s.activation;

    const uint64_t c = s.channels;
    const uint64_t bins = s.fft_size / 2 / (s.downsample == 0 ? 1 : s.downsample);
    p.encoder_count = s.encoder_layers;
    p.input_block = block(c, 2, 1, s.input_kernel_f);
    for (uint64_t i = 0; i < s.encoder_layers && i < 8; ++i) {
      const uint64_t kernel_t = i < s.lookahead_layers ? s.lookahead_frames + 1 : 1;
      p.encoder_blocks[i] = block(c, c, kernel_t, s.encoder_kernel_f);
    }
    p.freq_in = linear(bins, s.rnn_freq);
    p.freq_out = linear(s.rnn_freq, bins);
    p.rnn_in = block(s.rnn_channels, c, 1, 1);
    p.rnn_out = block(c, s.rnn_channels, 1, 1);
    p.rnn_count = s.rnn_blocks;
    for (uint64_t i = 0; i < s.rnn_blocks && i < 8; ++i) p.rnn_layers[i] = rnn_former_block(s);
    p.decoder_count = s.decoder_layers;
    p.final_merge = block(c, 2 * c, 1, 1);
    p.output_block = block(2 * s.filter_taps * s.downsample, c, 1, s.input_kernel_f, false);
    for (uint64_t j = 0; j < s.decoder_layers && j < 8; ++j) {
      p.decoder_blocks[j] =
          morvak::DecoderLayerParams{block(c, 2 * c, 1, 1), block(c, c, 1, s.decoder_kernel_f)};
    }
  }

  morvak::FastEnhancerParams params;

  // A weight of `shape` with values uniform in [−scale, scale], owned by the
  // record; the result is a view of it.
  morvak::Tensor weight(const morvak::Shape& shape, float scale) {
    morvak::Tensor& t = storage_.emplace_back(morvak::Tensor::zeros(shape));
    for (float& v : t.as_mut_slice()) v = uniform(-scale, scale);
    return t.view();
  }

 private:
  float uniform(float low, float high) { return low + (high - low) * unit_interval(random_()); }

  morvak::Tensor vector(uint64_t n, float low, float high) {
    morvak::Tensor& t = storage_.emplace_back(morvak::Tensor::zeros(morvak::Shape{n}));
    for (float& v : t.as_mut_slice()) v = uniform(low, high);
    return t.view();
  }

  static float fan_in_scale(uint64_t fan_in) {
    return 1.0f / std::sqrt(static_cast<float>(fan_in == 0 ? 1 : fan_in));
  }

  morvak::LinearParams linear(uint64_t in, uint64_t out) {
    return {weight(morvak::Shape{in, out}, fan_in_scale(in)), vector(out, -0.1f, 0.1f)};
  }

  morvak::Conv2dNormActParams block(uint64_t out, uint64_t in, uint64_t kernel_t, uint64_t kernel_f,
                                    bool norm = true) {
    morvak::Conv2dNormActParams b;
    b.conv = {
        weight(morvak::Shape{out, in, kernel_t, kernel_f}, fan_in_scale(in * kernel_t * kernel_f)),
        vector(out, -0.1f, 0.1f)};
    if (norm) {
      b.norm = morvak::BatchNorm2dParams{vector(out, 0.8f, 1.2f), vector(out, -0.1f, 0.1f),
                                         vector(out, -0.1f, 0.1f), vector(out, 0.5f, 1.5f)};
    }
    return b;
  }

  morvak::RnnFormerBlockParams rnn_former_block(const FastEnhancerSizes& s) {
    const uint64_t l = s.rnn_channels;
    morvak::RnnFormerBlockParams b;
    b.gru.count = 1;
    b.gru.layers[0] =
        morvak::GruLayerParams{weight(morvak::Shape{l, 3 * l}, fan_in_scale(l)),
                               weight(morvak::Shape{l, 3 * l}, fan_in_scale(l)),
                               vector(3 * l, -0.1f, 0.1f), vector(3 * l, -0.1f, 0.1f)};
    b.time_out = linear(l, l);
    b.freq_up = linear(s.rnn_freq, s.rnn_hidden);
    b.freq_down = linear(s.rnn_hidden, s.rnn_freq);
    b.chan_out = linear(l, l);
    return b;
  }

  std::mt19937 random_;
  std::vector<morvak::Tensor> storage_;
};

}  // namespace oxa::testing
