/*
 * Changes a tensor's shape without touching its elements, by moving the tensor into with_layout
 * with a new shape and new strides. reshape resolves at most one wildcard size and always produces
 * rank 4. unsqueeze shifts padded sizes and strides to open a slot of size 1. flatten merges the
 * last two axes of a contiguous rank-4 tensor.
 */
#include "morvak/tensor/ops/reshape.h"

#include <array>
#include <utility>

#include "base/invariant.h"

namespace oxa::morvak {

Tensor reshape(Tensor t, std::span<const int64_t> sizes) {
  OXA_INVARIANT(!sizes.empty() && sizes.size() <= 4, "ndim must be between 1 and 4");
  OXA_INVARIANT(t.is_contiguous(), "reshape needs a contiguous tensor");
  bool has_wildcard = false;
  size_t wildcard = 0;
  // Any second negative size trips the invariant, wherever it falls; the loop runs from the back,
  // so wildcard ends up holding the earliest negative index it saw.
  for (size_t k = sizes.size(); k-- > 0;) {
    if (sizes[k] >= 0) continue;
    OXA_INVARIANT(!has_wildcard, "Cannot have multiple wildcards in reshape");
    has_wildcard = true;
    wildcard = k;
  }
  Shape shape;
  // Slots before `first` keep the default size 1, so two sizes {m, n} give [1, 1, m, n] at rank 4.
  shape.ndim = 4;
  const size_t first = 4 - sizes.size();
  size_t others = 1;
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (has_wildcard && k == wildcard) continue;
    shape.sizes[first + k] = static_cast<size_t>(sizes[k]);
    // others is the product of the non-wildcard sizes; for example, {2, −1, 3} over 24 elements
    // gives others 6 and a wildcard of 4.
    OXA_INVARIANT(!__builtin_mul_overflow(others, shape.sizes[first + k], &others),
                  "Element count overflows");
  }
  if (has_wildcard) {
    // A zero among the other sizes would make the division below divide by zero.
    OXA_INVARIANT(others != 0, "Invalid reshape input");
    // Integer division truncates: with 25 elements and others 6 the wildcard is 4, and the
    // mismatch is not reported here.
    shape.sizes[first + wildcard] = t.numel() / others;
  }
  return std::move(t).with_layout(shape, Strides::contiguous(shape));
}

Tensor unsqueeze(Tensor t, int64_t axis) {
  const size_t ndim = t.shape().size();
  OXA_INVARIANT(ndim < 4, "unsqueeze of a rank-%zu tensor", ndim);
  const auto rank = static_cast<int64_t>(ndim) + 1;
  const int64_t at = axis < 0 ? axis + rank : axis;
  OXA_INVARIANT(at >= 0 && at < rank, "Axis %lld is out of range for rank %lld",
                static_cast<long long>(axis), static_cast<long long>(rank));
  // Logical axes 0 … ndim − 1 of t sit at padded positions 4 − ndim …; the
  // new axis takes position `inserted` and the axes before it move left.
  const size_t inserted = 4 - ndim - 1 + static_cast<size_t>(at);
  Shape shape = t.padded_shape();
  Strides strides = t.strides();
  // For example, rank 2 [m, n] with axis 1 gives at 1 and inserted 2: slot 1 takes m and slot 2
  // becomes 1, yielding [1, m, 1, n].
  for (size_t k = 4 - ndim - 1; k < inserted; ++k) {
    shape.sizes[k] = shape.sizes[k + 1];
    strides.values[k] = strides.values[k + 1];
  }
  shape.sizes[inserted] = 1;
  // The stride that keeps a contiguous tensor contiguous; any value addresses
  // the same elements along an axis of size 1.
  strides.values[inserted] =
      inserted == 3 ? 1 : shape.sizes[inserted + 1] * strides.values[inserted + 1];
  shape.ndim = ndim + 1;
  return std::move(t).with_layout(shape, strides);
}

Tensor flatten(Tensor t) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(ndim == 3 || ndim == 4, "flatten needs a tensor of rank 3 or 4, not %zu", ndim);
  // A rank-3 tensor comes back as is, without the contiguity check.
  if (ndim == 3) return t;
  OXA_INVARIANT(t.is_contiguous(), "flatten needs a contiguous tensor");
  const auto& n = t.padded_shape().sizes;
  // Three dims make the result rank 3, with [a, b, c·d] in slots 1 to 3.
  const Shape shape{n[0], n[1], n[2] * n[3]};
  return std::move(t).with_layout(shape, Strides::contiguous(shape));
}

}  // namespace oxa::morvak
