#pragma once

#include <cstddef>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/custom_layers/dfn/squeezed_gru.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The deep-filter decoder's hyperparameters, from the DeepFilterNet record.
struct DfDecoderConfig {
  size_t channels = 0;
  size_t df_bins = 0;
  size_t df_taps = 0;
  size_t embed_dim = 0;
  size_t coef_gru_layers = 1;
  size_t linear_groups = 1;
  bool separable = false;
  Activation coef_activation = Activation::Tanh;  // Tanh or Linear
};

// Predicts the complex filter of the lowest df_bins bins: df_taps complex
// taps per bin, channel 2·k + p being tap k, part p (0 real, 1 imaginary).
class DfDecoder {
 public:
  // Fails on a coef_activation other than Tanh or Linear ("Unsupported
  // activation Sigmoid in DfDecoder") or a block that cannot be built from
  // its weights (the message names the record field, e.g. "coef_out: …").
  static Result<DfDecoder> create(const DfDecoderConfig& config,
                                  const DeepFilterNetParams& weights);

  // emb [1, T', embed_dim] and the encoder's c0 [1, channels, T', df_bins] →
  // coefficients [1, T', df_bins, 2 · df_taps] from `arena`, taken before the
  // scratch, which is released before returning. Advances coef_gru by T' steps. Reads its
  // inputs, consumes none.
  Tensor forward(const Tensor& emb, const Tensor& c0, Arena arena, PersistentArena& persistent);

  // Zeroes coef_gru's state if it exists.
  void reset_state() { coef_gru_.reset_state(); }

 private:
  DfDecoder(SqueezedGru coef_gru, Conv2dNormAct coef_skip, GroupedLinear coef_out,
            Activation coef_activation, size_t df_bins, size_t df_taps);

  SqueezedGru coef_gru_;
  Conv2dNormAct coef_skip_;
  GroupedLinear coef_out_;
  Activation coef_activation_;
  size_t df_bins_;
  size_t df_taps_;
};

}  // namespace oxa::morvak
