#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The shape of a convolution, derived in code by the blocks that own one.
struct Conv2dConfig {
  size_t in_channels = 0;
  size_t out_channels = 0;
  size_t groups = 1;
  size_t kernel_h = 1;
  size_t kernel_w = 1;
  size_t stride_h = 1;
  size_t stride_w = 1;
  size_t padding_h = 0;  // zeros on both sides of height
  size_t padding_w = 0;  // zeros on both sides of width
  size_t dilation_h = 1;
  size_t dilation_w = 1;
};

// A convolution's weights, stored as a linear layer's record: the weight is
// [out, in / groups, kernel_h, kernel_w], contiguous; the bias out values.
using Conv2dParams = LinearParams;

// 2-D convolution over [C, H, W] or [N, C, H, W], with zero padding. Height is
// time and width frequency in the networks. Three strategies give the same
// values: general (one column matrix and one product), grouped (per group) and
// depthwise (direct loops for 1×1, 1×3 and 3×3 kernels).
class Conv2d {
 public:
  enum class Strategy : uint8_t { General, Grouped, Depthwise };

  // Fails on zero sizes, strides, dilations or groups, channel counts that the
  // groups do not divide, or weights of the wrong shape.
  static Result<Conv2d> create(const Conv2dConfig& config, const Conv2dParams& weights);

  // [C_in, H, W] → [C_out, H_out, W_out], or the same with a leading N.
  // Output, column matrices and copies come from `arena`; everything but the
  // output is released before returning. Consumes the input.
  Tensor forward(Tensor input, Arena arena) const;

  // Output size along height and width for an input of that size; the input
  // must be at least one dilated kernel long after padding.
  size_t output_height(size_t height) const;
  size_t output_width(size_t width) const;

  const Conv2dConfig& config() const { return config_; }
  Strategy strategy() const { return strategy_; }

 private:
  Conv2d(const Conv2dConfig& config, Tensor weight, std::optional<Tensor> bias, Strategy strategy);
  // One sample: x [C_in, H, W] (any strides) into y [C_out, H_out, W_out]
  // (contiguous, writable).
  void convolve(const Tensor& x, Tensor& y, Arena arena) const;
  void convolve_columns(const Tensor& x, Tensor& y, Arena arena) const;
  // The direct loops of the depthwise strategy; false for a kernel they do
  // not cover, which then goes through per-channel column matrices.
  bool convolve_depthwise(const Tensor& x, Tensor& y) const;
  void add_bias(Tensor& y) const;

  Conv2dConfig config_;
  Tensor weight_;
  std::optional<Tensor> bias_;
  Strategy strategy_;
};

}  // namespace oxa::morvak
