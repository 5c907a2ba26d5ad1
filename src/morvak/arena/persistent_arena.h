#pragma once

#include <cstddef>

namespace oxa::morvak {

// Bump memory for buffers that live as long as the runner (recurrent states).
// Nothing is ever given back. Running past the region's end is an invariant
// violation, never a write beyond it.
class PersistentArena {
 public:
  // The region [base, base + capacity); base must be 64-byte aligned.
  PersistentArena(std::byte* base, size_t capacity);
  PersistentArena(const PersistentArena&) = delete;
  PersistentArena& operator=(const PersistentArena&) = delete;

  // n zero-filled floats starting on a 64-byte boundary.
  float* alloc_zeroed(size_t n);

  size_t capacity() const { return capacity_; }
  // Bytes taken, alignment padding included.
  size_t used() const { return used_; }

 private:
  std::byte* base_;
  size_t capacity_;
  bool borrowed_ = false;
  size_t used_ = 0;
};

}  // namespace oxa::morvak
