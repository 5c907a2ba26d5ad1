/*
 * Reinterprets a tensor's layout without moving any element. matrix_view drops two unit leading
 * axes to give a rank-2 view, and with_rank changes how many of the four padded axes count as
 * logical.
 */
#include "morvak/layers/views.h"

#include <utility>

#include "base/invariant.h"

namespace oxa::morvak {

Tensor matrix_view(Tensor t) {
  const Shape& shape = t.padded_shape();
  OXA_INVARIANT(shape.sizes[0] == 1 && shape.sizes[1] == 1,
                "Cannot view a tensor with leading axes [%zu, %zu] as a matrix", shape.sizes[0],
                shape.sizes[1]);
  const Strides& strides = t.strides();
  const Shape matrix{shape.sizes[2], shape.sizes[3]};
  // The dropped axes have size 1 and are never stepped, so their strides are set to 0.
  const Strides matrix_strides{{0, 0, strides[2], strides[3]}};
  return std::move(t).with_layout(matrix, matrix_strides);
}

Tensor with_rank(Tensor t, size_t ndim) {
  const Shape& shape = t.padded_shape();
  OXA_INVARIANT(ndim >= 1 && ndim <= 4, "ndim must be between 1 and 4");
  // Only the axes that stop being logical are checked; for ndim 3 that is axis 0 alone.
  for (size_t k = 0; k < 4 - ndim; ++k) {
    OXA_INVARIANT(shape.sizes[k] == 1, "Cannot drop axis %zu of size %zu", k, shape.sizes[k]);
  }
  const Shape reshaped = Shape::padded(ndim, shape.sizes);
  const Strides strides = t.strides();
  return std::move(t).with_layout(reshaped, strides);
}

}  // namespace oxa::morvak
