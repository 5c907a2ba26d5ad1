#pragma once

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Log-power band energies of a spectrum window x [1, 2, F, T] (plane 0 real,
// 1 imaginary; any strides) through band_matrix [F, bands]:
//   power[t, f] = x[0, 0, f, t]² + x[0, 1, f, t]²
//   e[t, b]     = 10 · log10((power · band_matrix)[t, b] + 1e-10) / 40
// → [1, 1, T, bands] from `arena`, its scratch released before returning.
// Silence gives −2.5 in every band.
Tensor erb_features(const Tensor& window, const Tensor& band_matrix, Arena arena);

}  // namespace oxa::morvak
