/*
 * Builds the column matrix a convolution multiplies against its weights: for each input channel
 * and kernel tap, one row of out_h·out_w values read from the input at that tap's strided, dilated
 * position. tap_range finds, per kernel row or column, the span of output positions whose input
 * lies inside the image. im2col then zeroes everything outside that span and copies only what lies
 * inside, so the inner loops need no per-element bounds test.
 */
#include "morvak/layers/conv2d/im2col.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::morvak {

TapRange tap_range(size_t size, size_t out, size_t stride, size_t offset, size_t padding) {
  // o·stride + offset ≥ padding  and  o·stride + offset < size + padding.
  const size_t begin = offset >= padding ? 0 : (padding - offset + stride - 1) / stride;
  const size_t limit = size + padding;
  // end is one past the largest o with o·stride + offset < size + padding; an offset at or beyond
  // that limit leaves no o at all. Example: size 5, stride 1, offset 0, padding 1 gives begin 1
  // and end 6.
  const size_t end = offset >= limit ? 0 : (limit - offset + stride - 1) / stride;
  // Clamping to out keeps the range within the row, and max(begin, end) turns a tap that misses
  // the input everywhere into an empty range rather than end < begin. The example above yields [1,
  // 5): o = 0 reads the padding.
  return {std::min(begin, out), std::min(std::max(begin, end), out)};
}

void im2col(const Tensor& x, size_t first_channel, size_t channels, const Conv2dConfig& config,
            size_t out_h, size_t out_w, Tensor& columns) {
  const Shape& shape = x.padded_shape();
  const size_t height = shape.sizes[2];
  const size_t width = shape.sizes[3];
  OXA_INVARIANT(shape.sizes[0] == 1 && first_channel + channels <= shape.sizes[1],
                "Column matrix channels out of range");
  const size_t rows = channels * config.kernel_h * config.kernel_w;
  const size_t positions = out_h * out_w;
  // The matrix is written through a raw pointer as rows·positions consecutive floats, so its
  // logical size and its backing length must both cover that.
  OXA_INVARIANT(columns.is_contiguous() && columns.numel() == rows * positions &&
                    columns.len() >= rows * positions,
                "Column matrix does not fit [%zu, %zu]", rows, positions);
  x.check_bounds();
  const size_t sc = x.strides()[1];
  const size_t sh = x.strides()[2];
  const size_t sw = x.strides()[3];
  const float* in = x.data();
  float* out = columns.mut_data();
  // Every element is written once: the taps inside the input copied, those
  // in the padding zeroed; a tap row of a unit-stride input over unit-stride
  // positions is a plain copy.
  const bool copy = config.stride_w == 1 && sw == 1;
  for (size_t c = 0; c < channels; ++c) {
    const float* plane = in + (first_channel + c) * sc;
    for (size_t i = 0; i < config.kernel_h; ++i) {
      const size_t di = i * config.dilation_h;
      const TapRange oh_range = tap_range(height, out_h, config.stride_h, di, config.padding_h);
      for (size_t j = 0; j < config.kernel_w; ++j) {
        const size_t dj = j * config.dilation_w;
        const TapRange ow_range = tap_range(width, out_w, config.stride_w, dj, config.padding_w);
        // Row (c·kernel_h + i)·kernel_w + j, which is the layout documented for the column matrix.
        float* row = out + ((c * config.kernel_h + i) * config.kernel_w + j) * positions;
        const size_t inside = ow_range.end - ow_range.begin;
        for (size_t oh = 0; oh < out_h; ++oh) {
          float* target = row + oh * out_w;
          // A kernel row that falls in the top or bottom padding, or a tap that misses every
          // column, leaves the whole output row zero.
          if (oh < oh_range.begin || oh >= oh_range.end || inside == 0) {
            std::fill_n(target, out_w, 0.0f);
            continue;
          }
          std::fill_n(target, ow_range.begin, 0.0f);
          std::fill_n(target + ow_range.end, out_w - ow_range.end, 0.0f);
          // The subtractions stay non-negative because oh and ow_range.begin lie inside their tap
          // ranges, which guarantee position ≥ padding.
          const float* source = plane + (oh * config.stride_h + di - config.padding_h) * sh +
                                (ow_range.begin * config.stride_w + dj - config.padding_w) * sw;
          if (copy) {
            std::copy_n(source, inside, target + ow_range.begin);
          } else {
            for (size_t k = 0; k < inside; ++k) {
              target[ow_range.begin + k] = source[k * config.stride_w * sw];
            }
          }
        }
      }
    }
  }
}

}  // namespace oxa::morvak
