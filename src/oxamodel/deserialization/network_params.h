#pragma once

// The parameter records of the network families: hyperparameters plus every
// weight, grouped as the layers use them. Weights are Borrowed tensors over
// the model's mapped file; the records are immutable once decoded and live as
// long as the model. Sizes and flags of the layers are not stored here: the
// network builders derive them from the hyperparameters and check each
// weight's shape when they build.
//
// A field named count is read from the file but never used: the builders
// take the number of entries from the hyperparameters.

#include <array>
#include <cstdint>
#include <optional>

#include "morvak/tensor/tensor.h"

namespace oxa::oxamodel {

using morvak::Tensor;

enum class Activation : std::uint32_t { ReLU = 0, Sigmoid = 1, SiLU = 2, Tanh = 3, Linear = 4 };

// Transposed decodes but no network can be built from it.
enum class UpsampleConv : std::uint32_t { SubPixel = 0, Transposed = 1 };

struct LinearParams {
  Tensor weight;
  std::optional<Tensor> bias;
};

// Stored as a linear layer's record; the weight is [out, in, kernel_t, kernel_f].
using Conv2dParams = LinearParams;

struct BatchNorm2dParams {
  Tensor weight;
  Tensor bias;
  Tensor running_mean;
  Tensor running_var;
};

struct Conv2dNormActParams {
  Conv2dParams conv;
  std::optional<Conv2dParams> pointwise;
  std::optional<BatchNorm2dParams> norm;
};

struct GroupedLinearParams {
  std::uint64_t count = 0;
  std::array<std::optional<LinearParams>, 8> linears;  // group g at index g
};

struct GruLayerParams {
  Tensor input_weight;
  Tensor hidden_weight;
  std::optional<Tensor> input_bias;
  std::optional<Tensor> hidden_bias;
};

struct GruWeights {
  std::uint64_t count = 0;
  std::array<std::optional<GruLayerParams>, 4> layers;  // layer i at index i
};

struct SqueezedGruWeights {
  GroupedLinearParams linear_in;
  GruWeights gru;
  std::optional<GroupedLinearParams> linear_out;
};

namespace dfn {

// The DeepFilterNet voice-activity head; unrelated to the processor's
// oxamodel::VadConfig.
struct VadConfig {
  std::uint64_t ignored = 0;
  std::uint64_t channels = 0;
  std::uint64_t kernel_t = 0;
  std::uint64_t kernel_f = 0;
  std::uint64_t extra_layers = 0;  // 0 to 4
  std::uint64_t lookahead = 0;
};

}  // namespace dfn

struct VadDecoderParams {
  Conv2dNormActParams conv0;
  LinearParams width_out;
  LinearParams channel_out;
  std::uint64_t count = 0;
  std::array<std::optional<Conv2dNormActParams>, 4> extra;
};

struct DfnEncoderWeights {
  Conv2dNormActParams band_conv0;
  Conv2dNormActParams band_conv1;
  Conv2dNormActParams band_conv2;
  Conv2dNormActParams band_conv3;
  Conv2dNormActParams spec_conv0;
  Conv2dNormActParams spec_conv1;
  GroupedLinearParams spec_embed;
  SqueezedGruWeights embed_gru;
};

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

// The hyperparameters both DeepFilterNet variants lead with, in file order.
struct DfnCommonParams {
  std::uint64_t fft_size = 0;
  std::uint64_t hop_size = 0;
  std::uint64_t erb_bands = 0;
  std::uint64_t df_bins = 0;
  std::uint64_t df_taps = 0;  // for DfnVad: the window length in frames
  std::uint64_t filter_lookahead = 0;
  std::uint64_t feature_lookahead = 0;
  std::uint64_t input_kernel_t = 0;
  std::uint64_t input_kernel_f = 0;
  std::uint64_t conv_kernel_t = 0;
  std::uint64_t conv_kernel_f = 0;
  std::uint64_t channels = 0;
  bool separable = false;
};

struct DeepFilterNetParams : DfnCommonParams {
  UpsampleConv upsample = UpsampleConv::SubPixel;
  std::uint64_t embed_dim = 0;
  std::uint64_t embed_layers = 0;
  std::uint64_t gain_gru_layers = 0;
  std::uint64_t coef_gru_layers = 0;
  std::uint64_t linear_groups = 0;
  Activation gain_activation = Activation::ReLU;
  Activation coef_activation = Activation::ReLU;
  std::optional<dfn::VadConfig> vad;
  Tensor band_matrix;  // [fft_size / 2 + 1, erb_bands]
  DfnEncoderWeights encoder;
  SqueezedGruWeights gain_gru;
  Conv2dNormActParams skip3;
  Conv2dNormActParams up3;
  Conv2dNormActParams skip2;
  Conv2dNormActParams up2;
  Conv2dNormActParams skip1;
  Conv2dNormActParams up1;
  Conv2dNormActParams skip0;
  Conv2dNormActParams gain_out;
  SqueezedGruWeights coef_gru;
  Conv2dNormActParams coef_skip;
  GroupedLinearParams coef_out;
  std::optional<VadDecoderParams> vad_decoder;
  Tensor band_inverse_matrix;  // [erb_bands, fft_size / 2 + 1]
};

// The voice-activity-only DeepFilterNet.
struct DfnVadParams : DfnCommonParams {
  std::uint64_t embed_dim = 0;
  std::uint64_t embed_layers = 0;
  std::uint64_t linear_groups = 0;
  dfn::VadConfig vad;
  Tensor band_matrix;
  DfnEncoderWeights encoder;
  VadDecoderParams vad_decoder;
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

}  // namespace oxa::oxamodel
