#include "morvak/tensor/ops/copy.h"

#include <algorithm>
#include <array>

#include "morvak/tensor/iter.h"

namespace oxa::morvak {
namespace {

// One axis of a copy: its size and the step it takes in each tensor.
struct Axis {
  size_t size = 1;
  size_t dst_step = 0;
  size_t src_step = 0;
};

// The axes of the padded shape outermost first, right-aligned in four slots:
// size-1 axes dropped, and an axis merged into the one before it when both
// tensors step over the pair as over one axis. A copy between two
// contiguous layouts, or between views that differ only in their unit axes,
// becomes a single run.
std::array<Axis, 4> merged_axes(const Tensor& dst, const Tensor& src) {
  const auto& n = dst.padded_shape().sizes;
  const auto& d = dst.strides().values;
  const auto& s = src.strides().values;
  Axis kept[4];
  size_t count = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (n[k] == 1) continue;
    if (count > 0) {
      Axis& outer = kept[count - 1];
      if (outer.dst_step == n[k] * d[k] && outer.src_step == n[k] * s[k]) {
        outer = {outer.size * n[k], d[k], s[k]};
        continue;
      }
    }
    kept[count++] = {n[k], d[k], s[k]};
  }
  std::array<Axis, 4> axes{};
  std::copy_n(kept, count, axes.begin() + (4 - count));
  return axes;
}

}  // namespace

void copy_into(Tensor& dst, const Tensor& src) {
  check_same_sizes(dst, src);
  if (dst.numel() == 0) return;
  dst.check_bounds();
  src.check_bounds();
  float* out = dst.mut_data();
  const float* in = src.data();
  const std::array<Axis, 4> a = merged_axes(dst, src);
  const bool runs = a[3].dst_step == 1 && a[3].src_step == 1;
  for (size_t i0 = 0; i0 < a[0].size; ++i0) {
    for (size_t i1 = 0; i1 < a[1].size; ++i1) {
      for (size_t i2 = 0; i2 < a[2].size; ++i2) {
        float* o = out + i0 * a[0].dst_step + i1 * a[1].dst_step + i2 * a[2].dst_step;
        const float* s = in + i0 * a[0].src_step + i1 * a[1].src_step + i2 * a[2].src_step;
        if (runs) {
          std::copy_n(s, a[3].size, o);
        } else {
          for (size_t k = 0; k < a[3].size; ++k) o[k * a[3].dst_step] = s[k * a[3].src_step];
        }
      }
    }
  }
}

}  // namespace oxa::morvak
