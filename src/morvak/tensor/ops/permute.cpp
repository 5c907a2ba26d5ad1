/*
 * Turns the permuted and transposed views into new contiguous tensors from the arena by copying
 * them; the view functions check the order and the axes.
 */
#include "morvak/tensor/ops/permute.h"

#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {

Tensor permute(const Tensor& t, std::span<const size_t> order, Arena arena) {
  return Tensor::contiguous_in(arena, permute_view(t, order));
}

Tensor transpose(const Tensor& t, int64_t a, int64_t b, Arena arena) {
  return Tensor::contiguous_in(arena, transpose_view(t, a, b));
}

}  // namespace oxa::morvak
