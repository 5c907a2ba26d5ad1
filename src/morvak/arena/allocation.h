#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::morvak {

// A block of floats handed out by a stack or heap arena: its 64-byte-aligned
// first element, its element count, and the slot or block index that gives it
// back.
struct Allocation {
  float* data = nullptr;
  size_t count = 0;
  uint8_t index = 0;
};

// Smallest multiple of 64 not below `bytes`; callers keep `bytes` below
// SIZE_MAX - 63.
constexpr size_t align64(size_t bytes) { return (bytes + 63) & ~size_t{63}; }

// Padding from `address` up to the next 64-byte boundary.
inline size_t padding_to_64(const std::byte* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  return static_cast<size_t>(align64(at) - at);
}

// Bytes of `n` floats; invariant violation when they cannot be represented.
size_t float_bytes(size_t n);

// Alignment padding of a bump allocation of `bytes` at base + used in a region
// of `capacity` bytes; running past the region is an invariant violation
// naming the arena.
size_t bump_padding(const std::byte* base, size_t used, size_t capacity, size_t bytes,
                    const char* arena);

// Holds an arena's borrow flag for one allocation or release, so that re-entrant
// use is caught and the flag is given back even when the operation fails.
class BorrowGuard {
 public:
  explicit BorrowGuard(bool& flag);
  ~BorrowGuard() { flag_ = false; }
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace oxa::morvak
