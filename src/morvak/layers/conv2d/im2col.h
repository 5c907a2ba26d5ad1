#pragma once

#include <cstddef>

#include "morvak/layers/conv2d.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Fills `columns` (contiguous, writable, [channels·kernel_h·kernel_w,
// out_h·out_w]) with the column matrix of input channels [first_channel,
// first_channel + channels) of x ([C, H, W] or [1, C, H, W], any strides):
// row (c·kernel_h + i)·kernel_w + j, column oh·out_w + ow holds
// x[first_channel + c, oh·stride_h + i·dilation_h − padding_h,
//   ow·stride_w + j·dilation_w − padding_w], and zero where that lies in the
// padding.
void im2col(const Tensor& x, size_t first_channel, size_t channels, const Conv2dConfig& config,
            size_t out_h, size_t out_w, Tensor& columns);

// The range [begin, end) of output positions o < out whose input position
// o·stride + offset − padding lies inside [0, size).
struct TapRange {
  size_t begin;
  size_t end;
};
TapRange tap_range(size_t size, size_t out, size_t stride, size_t offset, size_t padding);

}  // namespace oxa::morvak
