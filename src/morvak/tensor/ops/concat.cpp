/*
 * Joins two tensors along one axis. concat allocates the joined shape, slices it into a head and a
 * tail along that axis, and copies a and b into them.
 */
#include "morvak/tensor/ops/concat.h"

#include <array>

#include "base/invariant.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {

Tensor concat(const Tensor& a, const Tensor& b, int64_t axis, Arena arena) {
  const size_t ndim = a.ndim();
  OXA_INVARIANT(b.ndim() == ndim, "concat needs tensors of the same rank, not %zu and %zu", ndim,
                b.ndim());
  const size_t at = padded_axis(axis, ndim);
  Shape shape = a.padded_shape();
  for (size_t k = 0; k < 4; ++k) {
    if (k == at) continue;
    OXA_INVARIANT(shape.sizes[k] == b.padded_shape().sizes[k],
                  "concat sizes differ on axis %zu: %zu and %zu", k - (4 - ndim), shape.sizes[k],
                  b.padded_shape().sizes[k]);
  }
  const size_t first = shape.sizes[at];
  // The joined axis size is the sum of both sizes, checked for overflow before allocation.
  OXA_INVARIANT(!__builtin_add_overflow(first, b.padded_shape().sizes[at], &shape.sizes[at]),
                "Element count overflows");
  Tensor joined = Tensor::empty_in(arena, shape);
  std::array<Range, 4> ranges{};
  // logical covers only the last ndim slots, so slice sees one range per logical axis. Example: a
  // [2, 3] and b [2, 5] on axis −1 give [2, 8], filled as columns [0, 3) and [3, 8).
  const auto logical = std::span(ranges).last(ndim);
  ranges[at] = Range{0, static_cast<int64_t>(first)};
  Tensor head = slice(joined, logical);
  copy_into(head, a);
  ranges[at] = Range{static_cast<int64_t>(first), Range::kOpen};
  Tensor tail = slice(joined, logical);
  copy_into(tail, b);
  return joined;
}

}  // namespace oxa::morvak
