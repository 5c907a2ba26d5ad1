#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "morvak/arena/allocation.h"

namespace oxa::morvak {

// Best-fit memory for results released in any order. The region is covered,
// without gaps, by an address-ordered doubly linked list of at most 64 blocks;
// allocation splits the smallest free block that fits and release coalesces a
// block with its free neighbours, so fragmentation stays bounded by the live
// blocks.
//
// Used by one thread at a time; re-entrant use ("already borrowed"), a request
// no free block can hold and the exhaustion of the 64 block records are
// invariant violations.
class HeapArena {
 public:
  static constexpr size_t kBlocks = 64;

  // The region [base, base + capacity); base must be 64-byte aligned.
  HeapArena(std::byte* base, size_t capacity);
  HeapArena(const HeapArena&) = delete;
  HeapArena& operator=(const HeapArena&) = delete;

  // n floats starting on a 64-byte boundary, uninitialised.
  Allocation alloc(size_t n);
  // Gives back a block that alloc returned and that is still allocated.
  void release(uint8_t block);

  size_t capacity() const { return capacity_; }
  // Bytes in allocated blocks, alignment padding included.
  size_t used() const { return used_; }
  // The largest end offset an allocated block has reached.
  size_t peak() const { return peak_; }
  // Block records in the list, free ones included.
  size_t block_count() const { return kBlocks - spare_count_; }

 private:
  // The block at offset 0. Coalescing keeps the lower block's record, so it
  // never changes.
  static constexpr uint8_t kHead = 0;

  // A spare record is free with size 0.
  struct Block {
    size_t size = 0;
    size_t offset = 0;
    bool has_next = false;
    uint8_t next = 0;
    bool has_prev = false;
    uint8_t prev = 0;
    bool free = false;
  };

  // `absorbing` takes over the bytes and the successor link of its free
  // successor `absorbed`, whose record becomes spare.
  void absorb_next(uint8_t absorbing);

  std::byte* base_;
  size_t capacity_;
  bool borrowed_ = false;
  std::array<Block, kBlocks> blocks_{};
  size_t used_ = 0;
  size_t peak_ = 0;
  std::array<uint8_t, kBlocks> spare_{};
  size_t spare_count_ = 0;
};

}  // namespace oxa::morvak
