/*
 * Shared checks for the bump and block arenas: the byte count of a float request, the alignment
 * padding of a bump allocation inside a region, and the borrow flag that each arena operation
 * holds against re-entrant use.
 */
#include "morvak/arena/allocation.h"

#include "base/invariant.h"

namespace oxa::morvak {

size_t float_bytes(size_t n) {
  size_t bytes = 0;
  // The SIZE_MAX - 63 bound keeps a later align64 of this byte count from wrapping.
  OXA_INVARIANT(!__builtin_mul_overflow(n, sizeof(float), &bytes) && bytes <= SIZE_MAX - 63,
                "Cannot allocate %zu floats", n);
  return bytes;
}

size_t bump_padding(const std::byte* base, size_t used, size_t capacity, size_t bytes,
                    const char* arena) {
  const size_t padding = padding_to_64(base + used);
  // Both tests subtract from capacity - used instead of adding to used, so neither can wrap.
  OXA_INVARIANT(padding <= capacity - used && bytes <= capacity - used - padding,
                "%s arena exhausted: %zu bytes requested, %zu of %zu bytes used", arena, bytes,
                used, capacity);
  return padding;
}

BorrowGuard::BorrowGuard(bool& flag) : flag_(flag) {
  OXA_INVARIANT(!flag, "already borrowed");
  flag = true;
}

}  // namespace oxa::morvak
