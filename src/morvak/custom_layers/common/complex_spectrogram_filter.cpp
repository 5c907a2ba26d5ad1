/*
 * Computes the multi-frame complex filter by reading both inputs through their strides, so neither
 * needs to be contiguous. Results go into a fresh contiguous output whose real and imaginary
 * planes lie bins apart within each batch row.
 */
#include "morvak/custom_layers/common/complex_spectrogram_filter.h"

#include "base/invariant.h"

namespace oxa::morvak {

Tensor complex_spectrogram_filter(Tensor coefficients, Tensor spectrum, Arena arena) {
  OXA_INVARIANT(coefficients.ndim() == 4 && spectrum.ndim() == 4,
                "complex spectrogram filter expects rank-4 inputs, got %zu and %zu",
                coefficients.ndim(), spectrum.ndim());
  const size_t batch = coefficients.size(0), bins = coefficients.size(2),
               taps = coefficients.size(3);
  OXA_INVARIANT(coefficients.size(1) == 2 && spectrum.size(1) == 2 && spectrum.size(0) >= batch &&
                    spectrum.size(2) >= bins && spectrum.size(3) >= taps,
                "complex spectrogram filter: spectrum cannot hold the coefficients' extent");
  coefficients.check_bounds();
  spectrum.check_bounds();
  Tensor y = Tensor::empty_in(arena, Shape{batch, 2, bins, 1});
  const auto& ws = coefficients.strides();
  const auto& xs = spectrum.strides();
  const float* w = coefficients.data();
  const float* x = spectrum.data();
  float* out = y.mut_data();
  for (size_t a = 0; a < batch; ++a) {
    const float* wr = w + a * ws[0];
    const float* wi = wr + ws[1];
    const float* xr = x + a * xs[0];
    const float* xi = xr + xs[1];
    // The output is contiguous [A, 2, B, 1], so batch a starts at a·2·B and its imaginary plane
    // starts B floats later.
    float* yr = out + a * 2 * bins;
    float* yi = yr + bins;
    for (size_t b = 0; b < bins; ++b) {
      float re = 0.0f, im = 0.0f;
      for (size_t k = 0; k < taps; ++k) {
        const float c_re = wr[b * ws[2] + k * ws[3]], c_im = wi[b * ws[2] + k * ws[3]];
        const float s_re = xr[b * xs[2] + k * xs[3]], s_im = xi[b * xs[2] + k * xs[3]];
        // Complex product: (s_re + i·s_im)(c_re + i·c_im) has real part s_re·c_re − s_im·c_im and
        // imaginary part s_im·c_re + s_re·c_im; for example, s = 1 + 2i and c = 3 + 4i add −5 +
        // 10i.
        re += s_re * c_re - s_im * c_im;
        im += s_im * c_re + s_re * c_im;
      }
      yr[b] = re;
      yi[b] = im;
    }
  }
  return y;
}

}  // namespace oxa::morvak
