#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/layers/batch_norm_2d.h"
#include "morvak/layers/conv2d.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// A block's shape and flags, derived in code by the network builders. Time is
// the third axis of [N, C, T, F], frequency the last.
struct Conv2dNormActConfig {
  size_t kernel_t = 1;
  size_t kernel_f = 1;
  size_t in_channels = 0;
  size_t out_channels = 0;
  size_t lookahead = 0;  // future frames seen when time_pad is set
  size_t freq_stride = 1;
  size_t dilation = 1;  // along frequency
  std::optional<Activation> activation;
  bool freq_pad = false;   // pad frequency so that its size is kept
  bool time_pad = false;   // pad time causally (plus lookahead)
  bool separable = false;  // grouped convolution over gcd(in, out) groups, then pointwise
  bool norm = false;       // batch normalisation after the convolutions
};

// A block's weights as a model stores them (views of the model's data).
struct Conv2dNormActParams {
  Conv2dParams conv;
  std::optional<Conv2dParams> pointwise;
  std::optional<BatchNorm2dParams> norm;
};

// Zero padding, a convolution (optionally separable), batch normalisation and
// an activation, in that order.
class Conv2dNormAct {
 public:
  // Explicit zero padding applied before the convolution.
  struct Padding {
    size_t f_left = 0;
    size_t f_right = 0;
    size_t t_top = 0;
    size_t t_bottom = 0;
    bool any() const { return f_left + f_right + t_top + t_bottom > 0; }
  };

  // What a block is assembled from once its configuration has been derived.
  struct Parts {
    Padding padding;
    Conv2dConfig conv;
    std::optional<Conv2dConfig> pointwise;  // requires the pointwise weights
    bool norm = false;                      // over the last convolution's channels
    std::optional<Activation> activation;
  };

  // Derives the parts from `config` and assembles them. Fails when the
  // configuration cannot be built (zero sizes, a lookahead beyond the time
  // kernel) or assemble fails.
  static Result<Conv2dNormAct> create(const Conv2dNormActConfig& config,
                                      const Conv2dNormActParams& weights);

  // Fails when a pointwise convolution has no weights ("Conv2dNormAct is
  // configured with a separable layer but no weights were provided"), norm is
  // set without batch-norm weights ("... with a norm layer ..."), or a weight
  // has the wrong shape. Weights the parts do not call for are ignored.
  static Result<Conv2dNormAct> assemble(const Parts& parts, const Conv2dNormActParams& weights);

  // [N, C_in, T, F] or [C_in, T, F] → [N, C_out, T', F'] or [C_out, T', F'].
  // Every intermediate is an arena block released before returning. Consumes
  // the input.
  Tensor forward(Tensor input, Arena arena) const;

  const Padding& padding() const { return padding_; }
  const Conv2d& conv() const { return conv_; }
  const std::optional<Conv2d>& pointwise() const { return pointwise_; }

 private:
  Conv2dNormAct(Padding padding, Conv2d conv, std::optional<Conv2d> pointwise,
                std::optional<BatchNorm2d> norm, std::optional<Activation> activation);

  Padding padding_;
  Conv2d conv_;
  std::optional<Conv2d> pointwise_;
  std::optional<BatchNorm2d> norm_;
  std::optional<Activation> activation_;
};

}  // namespace oxa::morvak
