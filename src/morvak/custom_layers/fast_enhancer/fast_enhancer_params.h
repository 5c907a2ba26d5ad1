#pragma once

// The parameter records of the FastEnhancer, fields in file order. Weights are views of the model's
// mapped file; the records are immutable once decoded and live as long as the model. Layer sizes
// are not stored: the builders derive them from the hyperparameters and check every weight's shape.
// A field named count is read from the file but never used.

#include <array>
#include <cstdint>
#include <optional>

#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/layers/gru.h"
#include "morvak/layers/linear.h"

namespace oxa::morvak {

struct RnnFormerBlockParams {
  GruWeights gru;
  LinearParams time_out;
  LinearParams freq_up;
  LinearParams freq_down;
  LinearParams chan_out;
};

struct DecoderLayerParams {
  Conv2dNormActParams merge;
  Conv2dNormActParams refine;
};

struct FastEnhancerParams {
  std::uint64_t fft_size = 0;
  std::uint64_t channels = 0;
  std::uint64_t input_kernel_f = 0;
  std::uint64_t downsample = 0;
  std::uint64_t decoder_kernel_f = 0;
  std::uint64_t decoder_layers = 0;
  std::uint64_t encoder_kernel_f = 0;
  std::uint64_t lookahead_frames = 0;
  std::uint64_t encoder_layers = 0;
  std::uint64_t lookahead_layers = 0;
  std::uint64_t filter_taps = 0;
  std::uint64_t rnn_blocks = 0;
  std::uint64_t rnn_channels = 0;
  std::uint64_t rnn_freq = 0;
  std::uint64_t rnn_hidden = 0;
  Activation activation = Activation::ReLU;
  std::uint64_t encoder_count = 0;
  Conv2dNormActParams input_block;
  std::array<std::optional<Conv2dNormActParams>, 8> encoder_blocks;
  LinearParams freq_in;
  LinearParams freq_out;
  Conv2dNormActParams rnn_in;
  Conv2dNormActParams rnn_out;
  std::uint64_t rnn_count = 0;
  std::array<std::optional<RnnFormerBlockParams>, 8> rnn_layers;
  std::uint64_t decoder_count = 0;
  Conv2dNormActParams final_merge;
  Conv2dNormActParams output_block;
  std::array<std::optional<DecoderLayerParams>, 8> decoder_blocks;
};

}  // namespace oxa::morvak
