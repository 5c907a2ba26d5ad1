/*
 * Computes log-power ERB band features of a complex spectrum window. Bin powers go into a scratch
 * [frames, bins] matrix, one matmul with band_matrix writes the band energies straight into the
 * result's storage, and the energies are then turned into scaled decibels in place.
 */
#include "morvak/custom_layers/dfn/erb_features.h"

#include <cmath>

#include "base/invariant.h"
#include "morvak/tensor/ops/matmul.h"

namespace oxa::morvak {

Tensor erb_features(const Tensor& window, const Tensor& band_matrix, Arena arena) {
  OXA_INVARIANT(window.ndim() == 4 && window.size(0) == 1 && window.size(1) == 2,
                "ERB features expect a window [1, 2, F, T]");
  const size_t bins = window.size(2);
  const size_t frames = window.size(3);
  const size_t bands = band_matrix.size(-1);
  window.check_bounds();
  Tensor features = Tensor::empty_in(arena, Shape{1, 1, frames, bands});
  // Taken after the result, so that releasing it frees the stack's top.
  Tensor power = Tensor::empty_in(arena, Shape{frames, bins});
  const float* re = window.data();
  // The imaginary plane starts one plane stride past the real plane.
  const float* im = re + window.strides()[1];
  const size_t bin_stride = window.strides()[2];
  const size_t frame_stride = window.strides()[3];
  float* p = power.mut_data();
  for (size_t t = 0; t < frames; ++t) {
    const float* re_t = re + t * frame_stride;
    const float* im_t = im + t * frame_stride;
    // power is contiguous [frames, bins], so this loop also transposes the window's bin-by-frame
    // layout to frame-by-bin.
    float* row = p + t * bins;
    for (size_t f = 0; f < bins; ++f) {
      const float r = re_t[f * bin_stride], i = im_t[f * bin_stride];
      row[f] = r * r + i * i;
    }
  }
  // The result [1, 1, T, bands] is viewed as contiguous [T, bands], so matmul fills it without a
  // copy.
  Tensor energies =
      features.view().with_layout(Shape{frames, bands}, Strides::contiguous(Shape{frames, bands}));
  matmul(power, band_matrix, energies);
  power = Tensor();
  // Decibels, then the features' fixed scale of 1/40.
  for (float& v : features.as_mut_slice()) v = 10.0f * std::log10(v + 1e-10f) / 40.0f;
  return features;
}

}  // namespace oxa::morvak
