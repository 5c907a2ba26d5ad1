#pragma once

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// No band gain falls below −80 dB.
inline constexpr float kErbMaskFloor = 1e-4f;

// Spreads band gains over the bins and applies them in place: every mask
// value below kErbMaskFloor is raised to it (NaN stays), gains = mask ·
// band_inverse_matrix [bands, F], and spectrum[0, c, t, f] *= gains[t, f] for
// both planes c. mask [1, 1, T, bands] must be contiguous and writable;
// spectrum [1, 2, T, F] writable, any strides. The gains are scratch from
// `arena`. Consumes the mask.
void apply_erb_mask(Tensor mask, Tensor& spectrum, const Tensor& band_inverse_matrix, Arena arena);

}  // namespace oxa::morvak
