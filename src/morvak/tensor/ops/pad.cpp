/*
 * Builds a zero-filled tensor that is larger on its last two padded positions, then copies the
 * input into an interior window of it. padded_size guards each enlarged size against overflow.
 * slice produces a writable view of the new tensor at the padding offsets, and copy_into fills
 * that view, which writes straight into the result's storage.
 */
#include "morvak/tensor/ops/pad.h"

#include "base/invariant.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {
namespace {

size_t padded_size(size_t size, size_t before, size_t after) {
  size_t total = 0;
  OXA_INVARIANT(!__builtin_add_overflow(size, before, &total) &&
                    !__builtin_add_overflow(total, after, &total),
                "Element count overflows");
  return total;
}

}  // namespace

Tensor pad(const Tensor& t, const std::array<size_t, 4>& pads, Arena arena) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(ndim >= 2 && ndim <= 4, "pad needs a tensor of rank 2 to 4, not %zu", ndim);
  const auto [f_before, f_after, t_before, t_after] = pads;
  Shape shape = t.padded_shape();
  // Positions 2 and 3 are always time and frequency, because logical axes are right-aligned; for
  // example, time 10 with t_before 2 and t_after 3 becomes 15.
  shape.sizes[2] = padded_size(shape.sizes[2], t_before, t_after);
  shape.sizes[3] = padded_size(shape.sizes[3], f_before, f_after);
  Tensor padded = Tensor::zeros_in(arena, shape);
  const auto time = static_cast<int64_t>(t_before);
  const auto frequency = static_cast<int64_t>(f_before);
  // Open default ranges keep the leading axes whole, and last(ndim) passes only t's logical axes,
  // since slice needs exactly one range per axis.
  const Range inner[4] = {Range{}, Range{}, Range{time, time + static_cast<int64_t>(t.size(-2))},
                          Range{frequency, frequency + static_cast<int64_t>(t.size(-1))}};
  Tensor window = slice(padded, std::span(inner).last(ndim));
  copy_into(window, t);
  return padded;
}

}  // namespace oxa::morvak
