#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The weights of a fully connected layer as a model stores them: views of
// the model's data, which must outlive the layer.
struct LinearParams {
  Tensor weight;               // [in_features, out_features], any strides
  std::optional<Tensor> bias;  // out_features values
};

// y = x·W + b. Holds views of the model's weights, no data of its own.
class Linear {
 public:
  // Fails unless the weight is [in_features, out_features] and the bias, when
  // present, holds out_features values.
  static Result<Linear> create(const LinearParams& weights, size_t in_features,
                               size_t out_features);

  // Input [..., in_features] of rank 1 to 4 → [..., out_features], allocated
  // from `arena`. Rank 1 and 2 inputs are used with any strides; higher ranks
  // are copied into the arena first unless contiguous. Consumes the input.
  Tensor forward(Tensor input, Arena arena) const;

  // Writes input·W + b into `output`, a writable [R, out_features] view (for
  // instance a column range of a larger tensor). Only rank-2 inputs [R,
  // in_features], any strides. Consumes the input.
  void forward_into(Tensor input, Tensor& output) const;

 private:
  Linear(Tensor weight, std::optional<Tensor> bias, size_t in_features, size_t out_features);
  // dst ← x·W + b for rank-2 x and dst.
  void compute(const Tensor& x, Tensor& dst) const;

  Tensor weight_;
  std::optional<Tensor> bias_;
  size_t in_features_;
  size_t out_features_;
};

}  // namespace oxa::morvak
