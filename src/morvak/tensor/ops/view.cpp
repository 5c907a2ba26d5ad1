#include "morvak/tensor/ops/view.h"

#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/iter.h"

namespace oxa::morvak {
namespace {

// Where the view starts in its parent, its padded shape and its element count.
struct SliceLayout {
  size_t offset = 0;
  Shape shape;
  size_t count = 0;
};

SliceLayout slice_layout(const Tensor& t, std::span<const Range> ranges) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(ranges.size() == ndim, "slice needs one range per axis: %zu ranges for rank %zu",
                ranges.size(), ndim);
  SliceLayout layout;
  layout.shape = t.padded_shape();
  size_t starts[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < ndim; ++k) {
    const size_t position = 4 - ndim + k;
    const auto size = static_cast<int64_t>(layout.shape.sizes[position]);
    const int64_t start = ranges[k].start < 0 ? size + ranges[k].start : ranges[k].start;
    const int64_t end = ranges[k].end == Range::kOpen ? size
                        : ranges[k].end < 0           ? size + ranges[k].end
                                                      : ranges[k].end;
    OXA_INVARIANT(0 <= start && start <= end && end <= size,
                  "Slice range %lld..%lld is out of bounds for axis %zu of size %lld",
                  static_cast<long long>(start), static_cast<long long>(end), k,
                  static_cast<long long>(size));
    layout.shape.sizes[position] = static_cast<size_t>(end - start);
    starts[position] = static_cast<size_t>(start);
  }
  layout.count = element_extent(layout.shape, t.strides());
  if (layout.count == 0) return layout;
  bool overflow = false;
  for (size_t k = 0; k < 4; ++k) {
    size_t step = 0;
    overflow |= __builtin_mul_overflow(starts[k], t.strides()[k], &step);
    overflow |= __builtin_add_overflow(layout.offset, step, &layout.offset);
  }
  OXA_INVARIANT(!overflow && layout.offset < t.len() && layout.count <= t.len() - layout.offset,
                "Slice lies outside the tensor's %zu elements", t.len());
  return layout;
}

}  // namespace

Tensor slice(const Tensor& t, std::span<const Range> ranges) {
  const SliceLayout layout = slice_layout(t, ranges);
  return Tensor::borrowed(t.data() + layout.offset, layout.count, layout.shape, t.strides());
}

Tensor slice(Tensor& t, std::span<const Range> ranges) {
  if (!t.writable()) return slice(std::as_const(t), ranges);
  const SliceLayout layout = slice_layout(t, ranges);
  return Tensor::borrowed_mut(t.mut_data() + layout.offset, layout.count, layout.shape,
                              t.strides());
}

}  // namespace oxa::morvak
