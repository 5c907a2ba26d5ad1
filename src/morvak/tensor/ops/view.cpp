/*
 * Builds views that share a tensor's elements. slice and permute each compute a ViewLayout, which
 * holds the offset into the parent, the reachable element count, the shape and the strides.
 * make_view then wraps the parent's data at that offset as a Borrowed tensor. Views taken through
 * a const reference are read-only; non-const ones are writable only when the parent is.
 * transpose_view reduces to permute_view by building an order that swaps two axes.
 */
#include "morvak/tensor/ops/view.h"

#include <array>
#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"

namespace oxa::morvak {
namespace {

// Where a view starts in its parent, and its layout.
struct ViewLayout {
  // Index in the parent's data of the view's first element.
  size_t offset = 0;
  // Elements from offset that the view may address; this becomes the view's len.
  size_t count = 0;
  Shape shape;
  Strides strides;
};

// The view itself: read-only from a const parent, otherwise as writable as the
// parent.
Tensor make_view(const Tensor& t, const ViewLayout& v) {
  return Tensor::borrowed(t.data() + v.offset, v.count, v.shape, v.strides);
}

Tensor make_view(Tensor& t, const ViewLayout& v) {
  // A read-only parent gives a read-only view here, rather than failing inside mut_data.
  if (!t.writable()) return make_view(static_cast<const Tensor&>(t), v);
  return Tensor::borrowed_mut(t.mut_data() + v.offset, v.count, v.shape, v.strides);
}

ViewLayout slice_layout(const Tensor& t, std::span<const Range> ranges) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(ranges.size() == ndim, "slice needs one range per axis: %zu ranges for rank %zu",
                ranges.size(), ndim);
  ViewLayout v{.shape = t.padded_shape(), .strides = t.strides()};
  size_t starts[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < ndim; ++k) {
    const size_t position = 4 - ndim + k;
    const auto size = static_cast<int64_t>(v.shape.sizes[position]);
    // Negative bounds count from the axis end: for size 10, start −3 and an open end resolve to
    // 7..10, a size of 3.
    const int64_t start = ranges[k].start < 0 ? size + ranges[k].start : ranges[k].start;
    const int64_t end = ranges[k].end == Range::kOpen ? size
                        : ranges[k].end < 0           ? size + ranges[k].end
                                                      : ranges[k].end;
    OXA_INVARIANT(0 <= start && start <= end && end <= size,
                  "Slice range %lld..%lld is out of bounds for axis %zu of size %lld",
                  static_cast<long long>(start), static_cast<long long>(end), k,
                  static_cast<long long>(size));
    v.shape.sizes[position] = static_cast<size_t>(end - start);
    starts[position] = static_cast<size_t>(start);
  }
  v.count = element_extent(v.shape, v.strides);
  // When the extent is zero, the view keeps offset 0 and skips the bounds check below.
  if (v.count == 0) return v;
  bool overflow = false;
  // The offset is the sum of start × stride over all four positions. Leading padded positions keep
  // start 0. Any overflow is collected and then reported once by the invariant.
  for (size_t k = 0; k < 4; ++k) {
    size_t step = 0;
    overflow |= __builtin_mul_overflow(starts[k], v.strides[k], &step);
    overflow |= __builtin_add_overflow(v.offset, step, &v.offset);
  }
  // Both conditions must hold: the start lies inside the data, and at least count elements remain
  // after it.
  OXA_INVARIANT(!overflow && v.offset < t.len() && v.count <= t.len() - v.offset,
                "Slice lies outside the tensor's %zu elements", t.len());
  return v;
}

ViewLayout permute_layout(const Tensor& t, std::span<const size_t> order) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(order.size() == ndim, "permute needs one axis per dimension: %zu axes for rank %zu",
                order.size(), ndim);
  // A permutation only reorders sizes and strides, so the view starts at offset 0 and can reach
  // the parent's whole len.
  ViewLayout v{.count = t.len(), .shape = t.padded_shape(), .strides = t.strides()};
  std::array<bool, 4> seen{};
  for (size_t k = 0; k < ndim; ++k) {
    // seen rejects a repeated axis, such as order {0, 0} for rank 2.
    OXA_INVARIANT(order[k] < ndim && !seen[order[k]], "permute order is not a permutation");
    seen[order[k]] = true;
    // Only logical positions are rewritten; leading padded slots keep the parent's sizes and
    // strides.
    v.shape.sizes[4 - ndim + k] = t.padded_shape().sizes[4 - ndim + order[k]];
    v.strides.values[4 - ndim + k] = t.strides()[4 - ndim + order[k]];
  }
  return v;
}

// The permutation of rank ndim that swaps axes a and b.
std::array<size_t, 4> swap_order(size_t ndim, int64_t a, int64_t b) {
  std::array<size_t, 4> order{0, 1, 2, 3};
  // padded_axis resolves negatives and checks the range, and subtracting 4 − ndim turns that slot
  // back into a logical axis: for rank 3, axis −1 maps to slot 3 and logical axis 2.
  std::swap(order[padded_axis(a, ndim) - (4 - ndim)], order[padded_axis(b, ndim) - (4 - ndim)]);
  return order;
}

}  // namespace

Tensor slice(const Tensor& t, std::span<const Range> ranges) {
  return make_view(t, slice_layout(t, ranges));
}

Tensor slice(Tensor& t, std::span<const Range> ranges) {
  return make_view(t, slice_layout(t, ranges));
}

Tensor permute_view(const Tensor& t, std::span<const size_t> order) {
  return make_view(t, permute_layout(t, order));
}

Tensor permute_view(Tensor& t, std::span<const size_t> order) {
  return make_view(t, permute_layout(t, order));
}

Tensor transpose_view(const Tensor& t, int64_t a, int64_t b) {
  const auto order = swap_order(t.ndim(), a, b);
  // The order array has four entries, but permute_view needs exactly ndim of them.
  return permute_view(t, std::span(order).first(t.ndim()));
}

Tensor transpose_view(Tensor& t, int64_t a, int64_t b) {
  const auto order = swap_order(t.ndim(), a, b);
  return permute_view(t, std::span(order).first(t.ndim()));
}

}  // namespace oxa::morvak
