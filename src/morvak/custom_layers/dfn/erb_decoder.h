#pragma once

#include <cstddef>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/common/conv2d_norm_act_pixelshuffle.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/squeezed_gru.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The ERB decoder's hyperparameters, from the DeepFilterNet record.
struct ErbDecoderConfig {
  size_t channels = 0;
  size_t erb_bands = 0;  // a multiple of 4
  size_t conv_kernel_t = 1;
  size_t conv_kernel_f = 1;
  size_t embed_dim = 0;
  size_t gain_gru_layers = 1;
  size_t linear_groups = 1;
  bool separable = false;
  Activation gain_activation = Activation::Sigmoid;
};

// Decodes the embedding into one real gain per ERB band, climbing back up the
// encoder's maps through skip connections: E/4 → E/4 → E/2 → E bands.
class ErbDecoder {
 public:
  // Fails when a block cannot be built from its weights; the message names
  // the record field, e.g. "up2: …".
  static Result<ErbDecoder> create(const ErbDecoderConfig& config,
                                   const DeepFilterNetParams& weights);

  // emb [1, T', embed_dim] and the encoder maps e3 … e0 (DfnEncoder::Output)
  // → mask [1, 1, T', erb_bands] from `arena`, taken before the scratch, which
  // is released before returning. Advances gain_gru by T' steps. Reads its inputs, consumes none.
  Tensor forward(const Tensor& emb, const Tensor& e3, const Tensor& e2, const Tensor& e1,
                 const Tensor& e0, Arena arena, PersistentArena& persistent);

  // Zeroes gain_gru's state if it exists.
  void reset_state() { gain_gru_.reset_state(); }

 private:
  ErbDecoder(SqueezedGru gain_gru, Conv2dNormAct skip3, Conv2dNormAct up3, Conv2dNormAct skip2,
             Conv2dNormActPixelShuffle up2, Conv2dNormAct skip1, Conv2dNormActPixelShuffle up1,
             Conv2dNormAct skip0, Conv2dNormAct gain_out);

  SqueezedGru gain_gru_;
  Conv2dNormAct skip3_;
  Conv2dNormAct up3_;
  Conv2dNormAct skip2_;
  Conv2dNormActPixelShuffle up2_;
  Conv2dNormAct skip1_;
  Conv2dNormActPixelShuffle up1_;
  Conv2dNormAct skip0_;
  Conv2dNormAct gain_out_;
};

}  // namespace oxa::morvak
