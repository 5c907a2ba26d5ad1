#include "morvak/tensor/strides.h"

namespace oxa::morvak {

Strides Strides::contiguous(const Shape& shape) {
  // Wrapping is harmless here: it can only happen when another size is 0 and
  // the tensor has no element to address.
  Strides strides;
  size_t step = 1;
  for (size_t k = 4; k-- > 0;) {
    strides.values[k] = step;
    step *= shape.sizes[k];
  }
  return strides;
}

}  // namespace oxa::morvak
