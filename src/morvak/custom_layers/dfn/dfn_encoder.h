#pragma once

#include <cstddef>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/custom_layers/dfn/squeezed_gru.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The encoder's hyperparameters, as both DeepFilterNet records carry them.
struct DfnEncoderConfig {
  size_t channels = 0;
  size_t erb_bands = 0;  // a multiple of 4
  size_t df_bins = 0;    // even
  size_t input_kernel_t = 1;
  size_t input_kernel_f = 1;
  size_t conv_kernel_t = 1;
  size_t conv_kernel_f = 1;
  size_t embed_dim = 0;
  size_t embed_layers = 1;
  size_t linear_groups = 1;
  bool separable = false;
};

// The encoder configuration of either DeepFilterNet record.
DfnEncoderConfig encoder_config(const DfnCommonParams& params, size_t embed_dim,
                                size_t embed_layers, size_t linear_groups);

// Embeds the ERB features and the low-bin spectrum of the feature frames into
// one vector per output frame, keeping the intermediate maps for the
// decoders. Every convolution block has ReLU, frequency padding and batch
// norm; band_conv1, band_conv2 and spec_conv1 halve the frequency axis.
class DfnEncoder {
 public:
  struct Output {
    Tensor e0;   // [1, channels, T', erb_bands]
    Tensor e1;   // [1, channels, T', erb_bands / 2]
    Tensor e2;   // [1, channels, T', erb_bands / 4]
    Tensor e3;   // [1, channels, T', erb_bands / 4]
    Tensor emb;  // [1, T', embed_dim]
    Tensor c0;   // [1, channels, T', df_bins]
  };

  // Fails when a block cannot be built from its weights; the message names
  // the block, e.g. "encoder.band_conv1: …".
  static Result<DfnEncoder> create(const DfnEncoderConfig& config,
                                   const DfnEncoderWeights& weights);

  // feat_erb [1, 1, Tf, erb_bands] and feat_spec [1, 2, Tf, df_bins] with Tf
  // ≥ input_kernel_t; T' = Tf − input_kernel_t + 1. Advances embed_gru by T'
  // steps. Outputs and scratch come from `arena`. The six outputs are taken
  // first and each block's result is copied into its own, so that a stack
  // arena reclaims every scratch slot before the next block runs. Consumes
  // both inputs.
  Output forward(Tensor feat_erb, Tensor feat_spec, Arena arena, PersistentArena& persistent);

  // Zeroes embed_gru's state if it exists.
  void reset_state() { embed_gru_.reset_state(); }

 private:
  DfnEncoder(const DfnEncoderConfig& config, Conv2dNormAct band_conv0, Conv2dNormAct band_conv1,
             Conv2dNormAct band_conv2, Conv2dNormAct band_conv3, Conv2dNormAct spec_conv0,
             Conv2dNormAct spec_conv1, GroupedLinear spec_embed, SqueezedGru embed_gru);

  DfnEncoderConfig config_;
  Conv2dNormAct band_conv0_;
  Conv2dNormAct band_conv1_;
  Conv2dNormAct band_conv2_;
  Conv2dNormAct band_conv3_;
  Conv2dNormAct spec_conv0_;
  Conv2dNormAct spec_conv1_;
  GroupedLinear spec_embed_;
  SqueezedGru embed_gru_;
};

}  // namespace oxa::morvak
