#pragma once

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// dst[i] = src[i] over the padded shape in row-major order, any strides on
// either side. The sizes must match and dst must be writable; the two must not
// overlap. A new contiguous copy is Tensor::contiguous_in.
void copy_into(Tensor& dst, const Tensor& src);

}  // namespace oxa::morvak
