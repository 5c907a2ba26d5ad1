#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "morvak/arena/allocation.h"

namespace oxa::morvak {

// Last-in-first-out scratch memory: up to 64 live slots, handed out in order.
// A slot released out of order keeps its bytes until every slot above it has
// been released too; memory is reclaimed only from the top.
//
// Used by one thread at a time; re-entrant use ("already borrowed"), a 65th
// live slot and running past the region's end are invariant violations, so a
// model that needs more than it declared fails instead of corrupting memory.
class StackArena {
 public:
  static constexpr size_t kSlots = 64;

  // The region [base, base + capacity); base must be 64-byte aligned.
  StackArena(std::byte* base, size_t capacity);
  StackArena(const StackArena&) = delete;
  StackArena& operator=(const StackArena&) = delete;

  // n floats starting on a 64-byte boundary, uninitialised.
  Allocation alloc(size_t n);
  // Gives back a slot that alloc returned and that is still live.
  void release(uint8_t slot);

  size_t capacity() const { return capacity_; }
  // Bytes taken from the region, alignment padding included.
  size_t used() const { return used_; }
  size_t peak() const { return peak_; }
  // One past the highest slot in use.
  size_t top() const { return top_; }
  // Bit i set while slot i is held.
  uint64_t live() const { return live_; }

 private:
  std::byte* base_;
  size_t capacity_;
  bool borrowed_ = false;
  std::array<size_t, kSlots> slots_{};
  size_t top_ = 0;
  size_t used_ = 0;
  uint64_t live_ = 0;
  size_t peak_ = 0;
};

}  // namespace oxa::morvak
