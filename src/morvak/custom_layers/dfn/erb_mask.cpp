/*
 * Applies an ERB band mask to a complex spectrum in place. It floors the mask, spreads the band
 * gains to per-bin gains with one matmul, and multiplies both planes by those gains through a
 * broadcast view.
 */
#include "morvak/custom_layers/dfn/erb_mask.h"

#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"
#include "morvak/tensor/ops/matmul.h"

namespace oxa::morvak {

void apply_erb_mask(Tensor mask, Tensor& spectrum, const Tensor& band_inverse_matrix, Arena arena) {
  OXA_INVARIANT(mask.ndim() == 4 && mask.size(0) == 1 && mask.size(1) == 1 && mask.is_contiguous(),
                "ERB mask must be a contiguous [1, 1, T, bands]");
  OXA_INVARIANT(spectrum.ndim() == 4 && spectrum.size(0) == 1 && spectrum.size(1) == 2,
                "ERB mask applies to a spectrum [1, 2, T, F]");
  const size_t frames = mask.size(2);
  const size_t bands = mask.size(3);
  const size_t bins = band_inverse_matrix.size(-1);
  // The comparison is false for NaN, which therefore stays.
  for (float& v : mask.as_mut_slice()) v = v < kErbMaskFloor ? kErbMaskFloor : v;
  Tensor gains = Tensor::empty_in(arena, Shape{frames, bins});
  // The contiguity check above is what allows the mask to be reinterpreted as [T, bands].
  // band_inverse_matrix must therefore be [bands, F].
  matmul(
      std::move(mask).with_layout(Shape{frames, bands}, Strides::contiguous(Shape{frames, bands})),
      band_inverse_matrix, gains);
  // Both planes read the same gains: stride 0 along the plane axis.
  const Tensor spread = Tensor::borrowed(gains.data(), gains.len(), spectrum.padded_shape(),
                                         Strides{{0, 0, bins, 1}});
  update_pairwise(spectrum, spread, [](float x, float gain) { return x * gain; });
}

}  // namespace oxa::morvak
