/*
 * Implements a fully connected layer over borrowed weight views. create checks the weight and the
 * optional bias once. forward flattens the input's leading axes into rows and allocates an output
 * that keeps those leading sizes. forward and forward_into both end in compute, which runs the
 * matrix product and then adds the bias row by row, following any strides of the destination and
 * the bias.
 */
#include "morvak/layers/linear.h"

#include <utility>

#include "base/invariant.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/matmul.h"

namespace oxa::morvak {

Result<Linear> Linear::create(const LinearParams& weights, size_t in_features,
                              size_t out_features) {
  OXA_TRY(check_weight_shape(weights.weight, {in_features, out_features}, "Linear weight"));
  std::optional<Tensor> bias;
  if (weights.bias) {
    OXA_TRY(check_weight_vector(*weights.bias, out_features, "Linear bias"));
    bias = weights.bias->view();
  }
  return Linear(weights.weight.view(), std::move(bias), in_features, out_features);
}

Linear::Linear(Tensor weight, std::optional<Tensor> bias, size_t in_features, size_t out_features)
    : weight_(std::move(weight)),
      bias_(std::move(bias)),
      in_features_(in_features),
      out_features_(out_features) {}

Tensor Linear::forward(Tensor input, Arena arena) const {
  const size_t ndim = input.ndim();
  OXA_INVARIANT(ndim >= 1 && ndim <= 4, "ndim must be between 1 and 4");
  OXA_INVARIANT(input.size(-1) == in_features_, "Linear expects %zu input features, got %zu",
                in_features_, input.size(-1));
  // Leading axes are merged into rows, which needs them laid out contiguously.
  if (ndim > 2 && !input.is_contiguous()) input = Tensor::contiguous_in(arena, input);
  const Shape& in_shape = input.padded_shape();
  // The three leading padded sizes merge into rows: [2, 3, F] pads to [1, 2, 3, F] and gives 6
  // rows, while rank 1 or 2 gives at most its own row count.
  const size_t rows = in_shape.sizes[0] * in_shape.sizes[1] * in_shape.sizes[2];
  const Shape rows_shape{rows, in_features_};
  Strides rows_strides = input.strides();
  // Ranks 1 and 2 keep their own strides, which is why they need no contiguous copy.
  if (ndim > 2) rows_strides = Strides::contiguous(rows_shape);
  const Tensor x = input.view().with_layout(rows_shape, rows_strides);

  Shape out_shape = in_shape;
  // The output keeps every leading size and replaces only the last with out_features.
  out_shape.sizes[3] = out_features_;
  Tensor output = Tensor::empty_in(arena, out_shape);
  Tensor y = output.view().with_layout(Shape{rows, out_features_},
                                       Strides::contiguous(Shape{rows, out_features_}));
  compute(x, y);
  // The consumed input is released before the output returns.
  input = Tensor();
  return output;
}

void Linear::forward_into(Tensor input, Tensor& output) const {
  OXA_INVARIANT(input.ndim() == 2, "%zu-dimensional inputs are not supported", input.ndim());
  compute(input, output);
}

void Linear::compute(const Tensor& x, Tensor& dst) const {
  OXA_INVARIANT(
      x.size(-1) == in_features_ && dst.size(-1) == out_features_ && dst.size(-2) == x.size(-2),
      "Linear operands do not fit [%zu, %zu]", in_features_, out_features_);
  matmul(x, weight_, dst);
  if (!bias_) return;
  const float* bias = bias_->data();
  // Bias element j is at j·strides()[3], and each dst row starts at row_stride; a column range of
  // a wider tensor has a row stride larger than out_features.
  const size_t bias_stride = bias_->strides()[3];
  const size_t row_stride = dst.strides()[2];
  const size_t column_stride = dst.strides()[3];
  dst.check_bounds();
  float* out = dst.mut_data();
  for (size_t i = 0; i < dst.size(-2); ++i) {
    float* row = out + i * row_stride;
    for (size_t j = 0; j < out_features_; ++j) row[j * column_stride] += bias[j * bias_stride];
  }
}

}  // namespace oxa::morvak
