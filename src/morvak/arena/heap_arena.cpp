/*
 * Keeps the heap arena's block list in a fixed table of 64 records linked by index, with a stack
 * of spare record indices. The constructor starts with one free block covering the whole region.
 * alloc scans the list for the smallest free block that fits after alignment and moves the
 * remainder into a spare record. release marks a block free and merges it with free neighbours
 * through absorb_next, which returns merged records to the spare stack.
 */
#include "morvak/arena/heap_arena.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::morvak {

HeapArena::HeapArena(std::byte* base, size_t capacity) : base_(base), capacity_(capacity) {
  blocks_.fill(Block{.free = true});
  blocks_[0].size = capacity;
  // Records 1 … 63 are spare, 1 on top.
  for (size_t k = 1; k < kBlocks; ++k) spare_[spare_count_++] = static_cast<uint8_t>(kBlocks - k);
}

Allocation HeapArena::alloc(size_t n) {
  BorrowGuard guard(borrowed_);
  const size_t bytes = float_bytes(n);
  bool found = false;
  uint8_t best = 0;
  size_t best_need = 0;
  // Walks the list from the head along next links; on a tie the earlier block wins, because only a
  // strictly smaller size replaces the current best.
  for (uint8_t b = kHead;;) {
    const Block& block = blocks_[b];
    if (block.free) {
      // Padding depends on the block's absolute address, so each candidate is measured on its own;
      // comparing bytes with size - padding avoids an addition that could wrap.
      const size_t padding = padding_to_64(base_ + block.offset);
      const bool fits = padding <= block.size && bytes <= block.size - padding;
      if (fits && (!found || block.size < blocks_[best].size)) {
        found = true;
        best = b;
        best_need = padding + bytes;
      }
    }
    if (!block.has_next) break;
    b = block.next;
  }
  OXA_INVARIANT(found, "Failed to allocate %zu bytes: memory is too fragmented (%zu bytes free)",
                bytes, capacity_ - used_);

  Block& chosen = blocks_[best];
  // Example: a 1000-byte free block at an aligned offset and a 256-byte request keep 256 bytes,
  // and a new free record of 744 bytes at offset + 256 becomes its successor; an exact fit splits
  // nothing and takes no spare record.
  if (best_need < chosen.size) {
    OXA_INVARIANT(spare_count_ > 0, "Heap arena has no block record left");
    const uint8_t rest = spare_[--spare_count_];
    blocks_[rest] = Block{.size = chosen.size - best_need,
                          .offset = chosen.offset + best_need,
                          .has_next = chosen.has_next,
                          .next = chosen.next,
                          .has_prev = true,
                          .prev = best,
                          .free = true};
    if (chosen.has_next) {
      blocks_[chosen.next].has_prev = true;
      blocks_[chosen.next].prev = rest;
    }
    chosen.has_next = true;
    chosen.next = rest;
    chosen.size = best_need;
  }
  chosen.free = false;
  // used_ counts the whole block, padding included, and release subtracts the same size.
  used_ += chosen.size;
  peak_ = std::max(peak_, chosen.offset + chosen.size);
  std::byte* start = base_ + chosen.offset + padding_to_64(base_ + chosen.offset);
  // The record index goes back as the allocation's index, which release takes to find the block.
  return {reinterpret_cast<float*>(start), n, best};
}

void HeapArena::release(uint8_t block) {
  BorrowGuard guard(borrowed_);
  OXA_INVARIANT(block < kBlocks, "index out of bounds: the len is %zu but the index is %u", kBlocks,
                unsigned{block});
  Block& released = blocks_[block];
  // A spare record reads as free too, so this also rejects unknown indices.
  OXA_INVARIANT(!released.free, "Heap block %u is not allocated", unsigned{block});
  released.free = true;
  used_ -= released.size;
  // Merging the successor first and then letting the predecessor absorb the result joins all three
  // blocks when both neighbours are free; the lower record always survives, so kHead stays at
  // offset 0.
  if (released.has_next && blocks_[released.next].free) absorb_next(block);
  if (released.has_prev && blocks_[released.prev].free) absorb_next(released.prev);
}

void HeapArena::absorb_next(uint8_t absorbing) {
  Block& into = blocks_[absorbing];
  const uint8_t absorbed = into.next;
  const Block& gone = blocks_[absorbed];
  into.size += gone.size;
  into.has_next = gone.has_next;
  into.next = gone.next;
  if (gone.has_next) blocks_[gone.next].prev = absorbing;
  // Resetting to a default record leaves it free with size 0, the spare state that release
  // rejects.
  blocks_[absorbed] = Block{.free = true};
  spare_[spare_count_++] = absorbed;
}

}  // namespace oxa::morvak
