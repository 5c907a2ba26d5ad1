#pragma once

#include <cstddef>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Batch normalisation's per-channel tensors as a model stores them (views of
// the model's data).
struct BatchNorm2dParams {
  Tensor weight;  // γ
  Tensor bias;    // β
  Tensor running_mean;
  Tensor running_var;
};

// Inference-time batch normalisation over the channel axis of [N, C, H, W]:
// y = (x − mean) / √(var + eps) · γ + β, evaluated as x · scale + shift from
// the model's statistics on every call.
class BatchNorm2d {
 public:
  static constexpr float kEps = 1e-5f;

  // Fails unless each of the four tensors holds `channels` values.
  static Result<BatchNorm2d> create(const BatchNorm2dParams& weights, size_t channels);

  // [N, C, H, W] → the same shape. An arena input that is contiguous is
  // normalised in place; anything else is first copied into `arena`.
  // Consumes the input.
  Tensor forward(Tensor input, Arena arena) const;

 private:
  BatchNorm2d(Tensor weight, Tensor bias, Tensor running_mean, Tensor running_var, size_t channels);

  Tensor weight_;
  Tensor bias_;
  Tensor running_mean_;
  Tensor running_var_;
  size_t channels_;
};

}  // namespace oxa::morvak
