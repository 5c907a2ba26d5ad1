#pragma once

// The parameter records of the DeepFilterNet family, fields in file order. Weights are views of the
// model's mapped file; the records are immutable once decoded and live as long as the model. Layer
// sizes are not stored: the builders derive them from the hyperparameters and check every weight's
// shape. A field named count is read from the file but never used.

#include <array>
#include <cstdint>
#include <optional>

#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/layers/gru.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Transposed decodes but no network can be built from it.
enum class UpsampleConv : std::uint32_t { SubPixel = 0, Transposed = 1 };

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

}  // namespace oxa::morvak
