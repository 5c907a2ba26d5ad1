/*
 * Implements 2-D convolution with zero padding. create validates the configuration and weight
 * shapes and picks a strategy. forward allocates the output in the arena and convolves each sample
 * into its own slice. convolve tries the direct depthwise loops first and otherwise falls back to
 * im2col column matrices and matrix products, followed by add_bias. The depthwise loops write the
 * bias themselves, so convolve returns before add_bias when they succeed. Weight and bias are held
 * as views of the record.
 */
#include "morvak/layers/conv2d.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/layers/conv2d/depthwise.h"
#include "morvak/layers/conv2d/im2col.h"
#include "morvak/layers/views.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/matmul.h"
#include "morvak/tensor/ops/reshape.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {
namespace {

size_t output_size(size_t size, size_t kernel, size_t stride, size_t padding, size_t dilation) {
  // span is the dilated kernel's extent: kernel 3 with dilation 2 gives 5. With size 10, padding 1
  // and stride 2 the output is (12 − 5)/2 + 1 = 4. The invariant keeps the size_t subtraction from
  // wrapping.
  const size_t span = dilation * (kernel - 1) + 1;
  OXA_INVARIANT(size + 2 * padding >= span,
                "Conv2d input of size %zu is shorter than its kernel span %zu", size, span);
  return (size + 2 * padding - span) / stride + 1;
}

// Rows [first, first + count) of the contiguous elements of `t` (a view)
// seen as a [rows, columns] matrix.
Tensor row_block(Tensor t, size_t rows, size_t columns, size_t first, size_t count) {
  // Requires rows·columns to equal t's element count; the slice keeps rows first to first + count.
  Tensor matrix = matrix_view(
      reshape(std::move(t), {static_cast<int64_t>(rows), static_cast<int64_t>(columns)}));
  const int64_t begin = static_cast<int64_t>(first);
  return slice(matrix, {{begin, begin + static_cast<int64_t>(count)}, {}});
}

}  // namespace

Result<Conv2d> Conv2d::create(const Conv2dConfig& c, const Conv2dParams& weights) {
  // Zero values are rejected here because groups and strides are later used as divisors.
  if (c.in_channels == 0 || c.out_channels == 0 || c.kernel_h == 0 || c.kernel_w == 0 ||
      c.stride_h == 0 || c.stride_w == 0 || c.dilation_h == 0 || c.dilation_w == 0 ||
      c.groups == 0) {
    return Error{"Conv2d sizes, strides, dilations and groups must be non-zero"};
  }
  if (c.in_channels % c.groups != 0 || c.out_channels % c.groups != 0) {
    return Error{"Conv2d channels " + std::to_string(c.in_channels) + " -> " +
                 std::to_string(c.out_channels) + " are not divisible by " +
                 std::to_string(c.groups) + " groups"};
  }
  const Tensor& weight = weights.weight;
  OXA_TRY(check_weight_shape(
      weight, {c.out_channels, c.in_channels / c.groups, c.kernel_h, c.kernel_w}, "Conv2d weight"));
  // The products read the weight as a [out, depth] matrix through reshape, which needs contiguous
  // elements.
  if (!weight.is_contiguous()) return Error{"Conv2d weight is not contiguous"};
  std::optional<Tensor> bias;
  if (weights.bias) {
    OXA_TRY(check_weight_vector(*weights.bias, c.out_channels, "Conv2d bias"));
    bias = weights.bias->view();
  }
  // Depthwise needs one input channel per group and a whole multiple of outputs. For example, 8
  // in, 8 groups and 16 out give a multiplier of 2, with output channel co reading input channel
  // co/2.
  Strategy strategy = Strategy::Grouped;
  if (c.groups == 1) {
    strategy = Strategy::General;
  } else if (c.groups == c.in_channels && c.out_channels % c.in_channels == 0) {
    strategy = Strategy::Depthwise;
  }
  return Conv2d(c, weight.view(), std::move(bias), strategy);
}

Conv2d::Conv2d(const Conv2dConfig& config, Tensor weight, std::optional<Tensor> bias,
               Strategy strategy)
    : config_(config), weight_(std::move(weight)), bias_(std::move(bias)), strategy_(strategy) {}

size_t Conv2d::output_height(size_t height) const {
  return output_size(height, config_.kernel_h, config_.stride_h, config_.padding_h,
                     config_.dilation_h);
}

size_t Conv2d::output_width(size_t width) const {
  return output_size(width, config_.kernel_w, config_.stride_w, config_.padding_w,
                     config_.dilation_w);
}

Tensor Conv2d::forward(Tensor input, Arena arena) const {
  const size_t ndim = input.ndim();
  OXA_INVARIANT(ndim == 3 || ndim == 4, "Conv2D only works for 3D and 4D inputs");
  OXA_INVARIANT(input.size(-3) == config_.in_channels, "Conv2d expects %zu channels, got %zu",
                config_.in_channels, input.size(-3));
  // A rank-3 input is one sample.
  const size_t samples = ndim == 4 ? input.size(0) : 1;
  const size_t out_h = output_height(input.size(-2));
  const size_t out_w = output_width(input.size(-1));
  Tensor output =
      Tensor::empty_in(arena, ndim == 4 ? Shape{samples, config_.out_channels, out_h, out_w}
                                        : Shape{config_.out_channels, out_h, out_w});
  if (ndim == 3) {
    convolve(input, output, arena);
  } else {
    // Each sample is convolved straight into its place in the output.
    for (size_t n = 0; n < samples; ++n) {
      const int64_t i = static_cast<int64_t>(n);
      const Tensor x = slice(input, {{i, i + 1}, {}, {}, {}});
      // The slice is a view of the output, so convolving into it fills the output in place.
      Tensor y = slice(output, {{i, i + 1}, {}, {}, {}});
      convolve(x, y, arena);
    }
  }
  // Drops the input's hold on its data before returning, as forward consumes its input.
  input = Tensor();
  return output;
}

void Conv2d::convolve(const Tensor& x, Tensor& y, Arena arena) const {
  if (strategy_ == Strategy::Depthwise) {
    // A kernel the direct loops do not cover goes through the column path with one group per input
    // channel.
    if (convolve_depthwise(x, y)) return;
  }
  convolve_columns(x, y, arena);
  // The column path writes no bias, so it is added here.
  add_bias(y);
}

void Conv2d::convolve_columns(const Tensor& x, Tensor& y, Arena arena) const {
  const Conv2dConfig& c = config_;
  const size_t out_h = y.size(-2);
  const size_t out_w = y.size(-1);
  const size_t positions = out_h * out_w;
  const size_t group_in = c.in_channels / c.groups;
  const size_t group_out = c.out_channels / c.groups;
  const size_t depth = group_in * c.kernel_h * c.kernel_w;
  const bool pointwise = c.kernel_h == 1 && c.kernel_w == 1 && c.stride_h == 1 && c.stride_w == 1 &&
                         c.padding_h == 0 && c.padding_w == 0;
  // A 1×1 unit-stride convolution of a contiguous input needs no column
  // matrix: the input already is one.
  if (pointwise && c.groups == 1 && x.is_contiguous()) {
    const Tensor columns = row_block(x.view(), c.in_channels, positions, 0, c.in_channels);
    Tensor out = row_block(y.view(), c.out_channels, positions, 0, c.out_channels);
    matmul(row_block(weight_.view(), c.out_channels, depth, 0, c.out_channels), columns, out);
    return;
  }
  // One [depth, positions] matrix is refilled by im2col for each group. With 4 in, 6 out, 2 groups
  // and a 3×3 kernel, depth is 18 and group 1 writes output and weight rows 3 to 5.
  Tensor columns = Tensor::empty_in(arena, Shape{depth, positions});
  for (size_t g = 0; g < c.groups; ++g) {
    im2col(x, g * group_in, group_in, c, out_h, out_w, columns);
    Tensor out = row_block(y.view(), c.out_channels, positions, g * group_out, group_out);
    matmul(row_block(weight_.view(), c.out_channels, depth, g * group_out, group_out), columns,
           out);
  }
}

bool Conv2d::convolve_depthwise(const Tensor& x, Tensor& y) const {
  const Conv2dConfig& c = config_;
  const bool unit_dilation = c.dilation_h == 1 && c.dilation_w == 1;
  DepthwisePlane plane{x.size(-2), x.size(-1), y.size(-2),  y.size(-1),
                       c.stride_h, c.stride_w, c.padding_h, c.padding_w};
  const size_t multiplier = c.out_channels / c.in_channels;
  const size_t taps = c.kernel_h * c.kernel_w;
  void (*kernel)(const DepthwisePlane&, const TapRange*, const float*, size_t, size_t, const float*,
                 float, float*) = nullptr;
  // A single tap without padding needs no dilation check. The 1×3 and 3×3 loops assume unit
  // dilation.
  if (taps == 1 && c.padding_h == 0 && c.padding_w == 0) {
    kernel = depthwise_plane<1, 1>;
  } else if (unit_dilation && c.kernel_h == 1 && c.kernel_w == 3) {
    kernel = depthwise_plane<1, 3>;
  } else if (unit_dilation && c.kernel_h == 3 && c.kernel_w == 3) {
    kernel = depthwise_plane<3, 3>;
  } else {
    return false;
  }
  // The dedicated kernels are at most three columns wide.
  TapRange columns[3];
  for (size_t j = 0; j < c.kernel_w; ++j) {
    columns[j] = tap_range(plane.width, plane.out_w, plane.stride_w, j, plane.padding_w);
  }
  x.check_bounds();
  y.check_bounds();
  const float* in = x.data();
  const float* weight = weight_.data();
  float* out = y.mut_data();
  // Output channel co reads input plane co/multiplier through the channel stride and writes the
  // contiguous plane at co·out_h·out_w. Its weights start at co·taps, since the weight is [out, 1,
  // kh, kw].
  const size_t sc = x.strides()[1];
  for (size_t co = 0; co < c.out_channels; ++co) {
    const float bias = bias_ ? bias_->data()[co * bias_->strides()[3]] : 0.0f;
    kernel(plane, columns, in + (co / multiplier) * sc, x.strides()[2], x.strides()[3],
           weight + co * taps, bias, out + co * plane.out_h * plane.out_w);
  }
  return true;
}

void Conv2d::add_bias(Tensor& y) const {
  if (!bias_) return;
  // Assumes y is contiguous [C_out, H_out, W_out], so channel co's outputs start at co·positions.
  const size_t positions = y.size(-2) * y.size(-1);
  const float* bias = bias_->data();
  const size_t stride = bias_->strides()[3];
  float* out = y.mut_data();
  for (size_t co = 0; co < config_.out_channels; ++co) {
    const float b = bias[co * stride];
    float* row = out + co * positions;
    for (size_t p = 0; p < positions; ++p) row[p] += b;
  }
}

}  // namespace oxa::morvak
