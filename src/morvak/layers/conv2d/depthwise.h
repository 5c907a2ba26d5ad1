#pragma once

#include <cstddef>

#include "morvak/layers/conv2d/im2col.h"

namespace oxa::morvak {

// Geometry of one channel plane of a depthwise convolution with unit dilation.
struct DepthwisePlane {
  size_t height;
  size_t width;
  size_t out_h;
  size_t out_w;
  size_t stride_h;
  size_t stride_w;
  size_t padding_h;
  size_t padding_w;
};

// One output plane y (contiguous [out_h, out_w]) of a KH×KW kernel over one
// input plane x (row stride sx_h, column stride sx_w): y = bias + Σ taps,
// taps falling into the padding contributing nothing. columns[j] is the
// tap_range of kernel column j, the same for every plane. Accumulating one tap
// at a time over a whole output row keeps the inner loop a plain multiply-add
// over consecutive outputs, and a contiguous one when the input is read with
// unit step.
template <size_t KH, size_t KW>
void depthwise_plane(const DepthwisePlane& p, const TapRange* columns, const float* x, size_t sx_h,
                     size_t sx_w, const float* weight, float bias, float* y) {
  for (size_t oh = 0; oh < p.out_h; ++oh) {
    float* row = y + oh * p.out_w;
    for (size_t ow = 0; ow < p.out_w; ++ow) row[ow] = bias;
    for (size_t i = 0; i < KH; ++i) {
      const size_t top = oh * p.stride_h + i;
      if (top < p.padding_h || top - p.padding_h >= p.height) continue;
      const float* source = x + (top - p.padding_h) * sx_h;
      for (size_t j = 0; j < KW; ++j) {
        const float w = weight[i * KW + j];
        const size_t begin = columns[j].begin;
        const size_t count = columns[j].end - begin;
        if (count == 0) continue;
        float* out = row + begin;
        const float* in = source + (begin * p.stride_w + j - p.padding_w) * sx_w;
        const size_t step = p.stride_w * sx_w;
        if (step == 1) {
          for (size_t k = 0; k < count; ++k) out[k] += w * in[k];
        } else {
          for (size_t k = 0; k < count; ++k) out[k] += w * in[k * step];
        }
      }
    }
  }
}

}  // namespace oxa::morvak
