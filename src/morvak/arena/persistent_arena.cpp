/*
 * Bump-allocates zero-filled float buffers that are never given back, with room and alignment
 * checked by bump_padding while the borrow flag is held.
 */
#include "morvak/arena/persistent_arena.h"

#include <algorithm>

#include "morvak/arena/allocation.h"

namespace oxa::morvak {

PersistentArena::PersistentArena(std::byte* base, size_t capacity)
    : base_(base), capacity_(capacity) {}

float* PersistentArena::alloc_zeroed(size_t n) {
  BorrowGuard guard(borrowed_);
  const size_t bytes = float_bytes(n);
  const size_t padding = bump_padding(base_, used_, capacity_, bytes, "Persistent");
  auto* data = reinterpret_cast<float*>(base_ + used_ + padding);
  // The next request starts its alignment from the end of this one.
  used_ += padding + bytes;
  std::fill(data, data + n, 0.0f);
  return data;
}

}  // namespace oxa::morvak
