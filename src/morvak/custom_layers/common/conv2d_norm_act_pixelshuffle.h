#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Shape and flags of a sub-pixel upsampling block, derived in code by the
// network builders.
struct Conv2dNormActPixelShuffleConfig {
  size_t kernel_t = 1;
  size_t kernel_f = 1;
  size_t in_channels = 0;
  size_t out_channels = 0;               // V, channels after the rearrangement
  size_t upscale = 1;                    // U, frequency positions made from each input position
  std::optional<Activation> activation;  // ReLU, SiLU or none
  bool separable = false;                // depthwise convolution, then pointwise to U·V channels
  bool norm = false;
};

// Causal padding, a convolution to U·V channels, batch normalisation and an
// activation, then a rearrangement that multiplies the frequency resolution by
// U: out[n, v, t, f·U + u] = y[n, u·V + v, t, f].
class Conv2dNormActPixelShuffle {
 public:
  // Fails on zero sizes, an activation other than ReLU, SiLU or none
  // ("Unsupported activation"), a missing pointwise or batch-norm record, or a
  // weight of the wrong shape.
  static Result<Conv2dNormActPixelShuffle> create(const Conv2dNormActPixelShuffleConfig& config,
                                                  const Conv2dNormActParams& weights);

  // [N, C_in, T, F] → [N, V, T, F·U]. Every intermediate is an arena block
  // released before returning. Consumes the input.
  Tensor forward(Tensor input, Arena arena) const;

 private:
  Conv2dNormActPixelShuffle(Conv2dNormAct chain, size_t upscale, size_t out);

  Conv2dNormAct chain_;
  size_t upscale_;
  size_t out_;
};

}  // namespace oxa::morvak
