/*
 * Hands out scratch floats by bumping through the region. Each slot records its bytes, padding
 * included, and a live bit. Release clears the bit; when no live slot remains at or above it,
 * release pops every dead slot down to the highest live one.
 */
#include "morvak/arena/stack_arena.h"

#include <algorithm>
#include <bit>

#include "base/invariant.h"

namespace oxa::morvak {

StackArena::StackArena(std::byte* base, size_t capacity) : base_(base), capacity_(capacity) {}

Allocation StackArena::alloc(size_t n) {
  BorrowGuard guard(borrowed_);
  const size_t slot = top_;
  OXA_INVARIANT(slot < kSlots, "index out of bounds: the len is %zu but the index is %zu", kSlots,
                slot);
  const size_t bytes = float_bytes(n);
  const size_t padding = bump_padding(base_, used_, capacity_, bytes, "Stack");
  slots_[slot] = padding + bytes;
  live_ |= uint64_t{1} << slot;
  top_ = slot + 1;
  used_ += slots_[slot];
  peak_ = std::max(peak_, used_);
  // used_ now marks the end of the new block, so subtracting bytes gives its aligned start after
  // the padding.
  return {reinterpret_cast<float*>(base_ + used_ - bytes), n, static_cast<uint8_t>(slot)};
}

void StackArena::release(uint8_t slot) {
  BorrowGuard guard(borrowed_);
  OXA_INVARIANT(slot < kSlots && (live_ >> slot & 1) != 0, "Stack slot %u is not live",
                unsigned{slot});
  live_ &= ~(uint64_t{1} << slot);
  // Example: slots 0 and 3 live, top 4; releasing 3 leaves live = 1, countl_zero = 63, so
  // highest_live_end = 1 and slots 1 to 3 are reclaimed; with nothing live countl_zero is 64 and
  // everything is reclaimed.
  const size_t highest_live_end = kSlots - std::countl_zero(live_);
  if (highest_live_end < top_) {
    size_t reclaimed = 0;
    for (size_t k = highest_live_end; k < top_; ++k) {
      reclaimed += slots_[k];
      slots_[k] = 0;
    }
    used_ -= reclaimed;
    top_ = highest_live_end;
  }
}

}  // namespace oxa::morvak
