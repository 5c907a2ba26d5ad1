#pragma once

#include "morvak/arena/arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// A multi-frame complex filter: for every a and bin b, the sum over taps k of
// spectrum[a, :, b, k] · coefficients[a, :, b, k] (complex product; plane 0
// real, 1 imaginary), tap k pairing with window frame k, oldest first.
// coefficients [A, 2, B, K], spectrum rank 4 reaching at least A × B × K
// (extra bins or frames are not read) → [A, 2, B, 1] from `arena`. Taps are
// summed in order k = 0 … K − 1. Consumes both inputs.
Tensor complex_spectrogram_filter(Tensor coefficients, Tensor spectrum, Arena arena);

}  // namespace oxa::morvak
