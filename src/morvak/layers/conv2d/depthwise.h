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
// taps falling into the padding contributing nothing. Accumulating one tap at a
// time over a whole output row keeps the inner loop a plain multiply-add over
// consecutive outputs.
template <size_t KH, size_t KW>
void depthwise_plane(const DepthwisePlane& p, const float* x, size_t sx_h, size_t sx_w,
                     const float* weight, float bias, float* y) {
  TapRange columns[KW];
  for (size_t j = 0; j < KW; ++j)
    columns[j] = tap_range(p.width, p.out_w, p.stride_w, j, p.padding_w);
  for (size_t oh = 0; oh < p.out_h; ++oh) {
    float* row = y + oh * p.out_w;
    for (size_t ow = 0; ow < p.out_w; ++ow) row[ow] = bias;
    for (size_t i = 0; i < KH; ++i) {
      const size_t top = oh * p.stride_h + i;
      if (top < p.padding_h || top - p.padding_h >= p.height) continue;
      const float* source = x + (top - p.padding_h) * sx_h;
      for (size_t j = 0; j < KW; ++j) {
        const float w = weight[i * KW + j];
        for (size_t ow = columns[j].begin; ow < columns[j].end; ++ow) {
          row[ow] += w * source[(ow * p.stride_w + j - p.padding_w) * sx_w];
        }
      }
    }
  }
}

}  // namespace oxa::morvak
