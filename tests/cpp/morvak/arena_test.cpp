/*
 * Tests the morvak arenas. Arenas::create carves a single zeroed, 64-byte-aligned buffer into
 * persistent, stack and heap regions. PersistentArena hands out zeroed memory from its front.
 * StackArena tracks up to kSlots slots and reclaims space only from the top. HeapArena keeps a
 * fixed table of block records, allocates best fit and merges neighbours on release. Sizes passed
 * to alloc count floats, so alloc(10) takes 40 bytes, and each start is padded to a 64-byte
 * boundary. Exhaustion and misuse are checked as invariant violations that leave the arena as it
 * was.
 */
#include "morvak/arena/arenas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/expect_invariant.h"

namespace oxa::morvak {
namespace {

// Offset of an allocation from the start of its region.
size_t offset_in(const void* region, const float* data) {
  // This is a byte distance, so an allocation 128 bytes into the buffer reports 128.
  return static_cast<size_t>(reinterpret_cast<const std::byte*>(data) -
                             static_cast<const std::byte*>(region));
}

std::unique_ptr<Arenas> make_arenas(size_t persistent, size_t stack, size_t heap) {
  auto arenas = Arenas::create(persistent, stack, heap);
  EXPECT_TRUE(arenas.ok()) << arenas.error().message;
  return std::move(arenas.value());
}

TEST(Arenas, CarvesOneAlignedBufferIntoThreeRegions) {
  auto arenas = make_arenas(100, 200, 300);
  const std::byte* buffer = arenas->buffer();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
  // The persistent and stack sizes are rounded up to 64 bytes (100 to 128, 200 to 256) so the next
  // region starts aligned; the heap region comes last and keeps its 300.
  EXPECT_EQ(arenas->buffer_size(), 128u + 256u + 300u);
  EXPECT_EQ(arenas->persistent.capacity(), 100u);
  EXPECT_EQ(arenas->stack.capacity(), 200u);
  EXPECT_EQ(arenas->heap.capacity(), 300u);

  // The regions lie persistent, stack, heap in that order, at offsets 0, 128 and 384.
  EXPECT_EQ(offset_in(buffer, arenas->persistent.alloc_zeroed(1)), 0u);
  const Allocation stack = arenas->stack.alloc(1);
  EXPECT_EQ(offset_in(buffer, stack.data), 128u);
  const Allocation heap = arenas->heap.alloc(1);
  EXPECT_EQ(offset_in(buffer, heap.data), 384u);
  // The whole buffer starts zeroed.
  EXPECT_TRUE(std::all_of(buffer, buffer + arenas->buffer_size(),
                          [](std::byte b) { return b == std::byte{0}; }));
}

// Even three empty regions get a one-byte buffer.
TEST(Arenas, EmptySizesStillGetOneByte) { EXPECT_EQ(make_arenas(0, 0, 0)->buffer_size(), 1u); }

TEST(Arenas, RefusesTotalsThatCannotBeAllocated) {
  const struct {
    size_t persistent, stack, heap;
    const char* message;
  } cases[] = {
      {SIZE_MAX, 0, 0,
       "Arena sizes 18446744073709551615, 0 and 0 bytes exceed the largest allocation"},
      {SIZE_MAX / 2, SIZE_MAX / 2, 64,
       "Arena sizes 9223372036854775807, 9223372036854775807 and 64 bytes exceed the largest "
       "allocation"},
      {64, 0, Arenas::kMaxBytes - 63,
       "Arena sizes 64, 0 and 9223372036854775681 bytes exceed the largest allocation"},
      {0, 0, Arenas::kMaxBytes, "Cannot allocate 9223372036854775744 bytes of arenas"},
  };
  // Case three sums 64 + 0 + (kMaxBytes - 63), one byte past kMaxBytes, so the size check refuses
  // it. The last case asks for exactly kMaxBytes, passes that check and is reported as a failed
  // allocation instead.
  for (const auto& c : cases) {
    const auto arenas = Arenas::create(c.persistent, c.stack, c.heap);
    ASSERT_FALSE(arenas.ok());
    EXPECT_EQ(arenas.error().message, c.message);
  }
}

// A 64-byte-aligned region filled with non-zero bytes.
struct Region {
  // The 0xff fill shows that alloc_zeroed really writes zeros and that nothing is written past an
  // arena's end.
  alignas(64) std::array<std::byte, 8192> bytes;
  Region() { bytes.fill(std::byte{0xff}); }
  std::byte* base() { return bytes.data(); }
};

TEST(PersistentArena, ZeroesAlignsAndRefusesToRunPastItsEnd) {
  Region region;
  PersistentArena arena(region.base(), 100);
  const float* first = arena.alloc_zeroed(10);
  EXPECT_EQ(offset_in(region.base(), first), 0u);
  EXPECT_TRUE(std::all_of(first, first + 10, [](float v) { return v == 0.0f; }));
  EXPECT_EQ(arena.used(), 40u);
  // The second allocation starts at the next 64-byte boundary, and used counts that padding: 64 +
  // 4 = 68.
  EXPECT_EQ(offset_in(region.base(), arena.alloc_zeroed(1)), 64u);
  EXPECT_EQ(arena.used(), 68u);
  // Eight floats would have to start at 128, which is already past the 100-byte capacity.
  EXPECT_INVARIANT(arena.alloc_zeroed(8),
                   "Persistent arena exhausted: 32 bytes requested, 68 of 100 bytes used");
  EXPECT_EQ(arena.used(), 68u);
  // Byte 100 is the first byte past the arena and still holds the fill.
  EXPECT_EQ(region.bytes[100], std::byte{0xff});
}

TEST(StackArena, ReclaimsOnlyFromTheTop) {
  Region region;
  StackArena arena(region.base(), 1024);
  const Allocation a = arena.alloc(10);
  const Allocation b = arena.alloc(20);
  const Allocation c = arena.alloc(5);
  EXPECT_EQ((std::array<uint8_t, 3>{a.index, b.index, c.index}), (std::array<uint8_t, 3>{0, 1, 2}));
  // 40 bytes, then 24 + 80, then 48 + 20.
  EXPECT_EQ(arena.used(), 212u);
  EXPECT_EQ(arena.top(), 3u);

  // Releasing a slot below the top only clears its live bit; used and top stay put until the slots
  // above it are gone.
  arena.release(b.index);
  EXPECT_EQ(arena.used(), 212u);
  EXPECT_EQ(arena.top(), 3u);
  EXPECT_EQ(arena.live(), 0b101u);
  // Releasing the top slot also pops the already released slot under it, so used drops back to the
  // first slot's 40 bytes.
  arena.release(c.index);
  EXPECT_EQ(arena.used(), 40u);
  EXPECT_EQ(arena.top(), 1u);
  arena.release(a.index);
  EXPECT_EQ(arena.used(), 0u);
  EXPECT_EQ(arena.top(), 0u);
  // peak keeps the high-water mark after everything is released.
  EXPECT_EQ(arena.peak(), 212u);
}

TEST(StackArena, PadsEachSlotToA64ByteBoundary) {
  Region region;
  StackArena arena(region.base(), 1024);
  const Allocation first = arena.alloc(10);
  EXPECT_EQ(offset_in(region.base(), first.data), 0u);
  EXPECT_EQ(arena.used(), 40u);
  const Allocation second = arena.alloc(3);
  EXPECT_EQ(offset_in(region.base(), second.data), 64u);
  // The 3-float slot starts at 64, so used is 40 bytes, then 24 bytes of padding, then 12 bytes of
  // data.
  EXPECT_EQ(arena.used(), 40u + 24u + 12u);
  EXPECT_EQ(second.count, 3u);
}

TEST(StackArena, ExhaustionAndMisuseAreViolations) {
  Region region;
  StackArena arena(region.base(), 100);
  arena.alloc(10);
  // A second 10-float slot would need 64 + 40 = 104 bytes of the 100.
  EXPECT_INVARIANT(arena.alloc(10),
                   "Stack arena exhausted: 40 bytes requested, 40 of 100 bytes used");
  // The failed allocation took nothing and left the borrow flag free.
  EXPECT_EQ(arena.used(), 40u);
  EXPECT_EQ(arena.top(), 1u);
  // Nine floats end at 64 + 36 = 100, exactly the capacity, and are accepted.
  const Allocation exact = arena.alloc(9);
  EXPECT_EQ(arena.used(), 100u);
  arena.release(exact.index);
  EXPECT_INVARIANT(arena.release(exact.index), "Stack slot 1 is not live");
  EXPECT_INVARIANT(arena.release(200), "Stack slot 200 is not live");

  StackArena roomy(region.base(), 1024);
  // Every one of the kSlots slots can be taken even at zero size; the next slot index is out of
  // range.
  for (size_t k = 0; k < StackArena::kSlots; ++k) roomy.alloc(0);
  EXPECT_INVARIANT(roomy.alloc(0), "index out of bounds: the len is 64 but the index is 64");
}

TEST(Arena, BorrowFlagCatchesReentrantUse) {
  bool taken = true;
  // Building a guard on a flag that is already set is a violation and leaves the flag set.
  EXPECT_INVARIANT(BorrowGuard guard(taken), "already borrowed");
  EXPECT_TRUE(taken);
  bool free_flag = false;
  {
    BorrowGuard guard(free_flag);
    EXPECT_TRUE(free_flag);
  }
  // The guard sets the flag for its lifetime and clears it when destroyed.
  EXPECT_FALSE(free_flag);
}

TEST(HeapArena, ReusesTheSmallestFreeBlockThatFits) {
  Region region;
  HeapArena arena(region.base(), 1024);
  // A 64-float block is 256 bytes.
  const Allocation first = arena.alloc(64);
  arena.alloc(64);
  arena.release(first.index);
  // Free blocks of 256 and 512 bytes: the smaller one wins.
  EXPECT_EQ(offset_in(region.base(), arena.alloc(32).data), 0u);
  // peak counts the two 256-byte blocks that were live before the release.
  EXPECT_EQ(arena.peak(), 512u);
}

TEST(HeapArena, BestFitPrefersASmallerBlockAtAHigherAddress) {
  Region region;
  HeapArena arena(region.base(), 1024);
  const Allocation big = arena.alloc(128);
  arena.alloc(64);
  const Allocation last = arena.alloc(64);
  arena.release(big.index);
  arena.release(last.index);
  // Free: 512 bytes at 0 and 256 bytes at 768.
  EXPECT_EQ(offset_in(region.base(), arena.alloc(32).data), 768u);
  // used counts only the 128 bytes taken from the 256-byte block at 768; the rest of that block
  // stays free.
  EXPECT_EQ(arena.used(), 256u + 128u);
}

TEST(HeapArena, CoalescesAdjacentBlocksInAnyReleaseOrder) {
  // next_permutation walks all six release orders, starting from the sorted one.
  std::array<int, 3> order{0, 1, 2};
  do {
    Region region;
    HeapArena arena(region.base(), 768);
    const std::array<Allocation, 3> blocks{arena.alloc(64), arena.alloc(64), arena.alloc(64)};
    EXPECT_EQ(arena.used(), 768u);
    for (int k : order) arena.release(blocks[k].index);
    EXPECT_EQ(arena.used(), 0u);
    // The three 256-byte blocks merge back into one 768-byte block whatever the order, so a
    // 192-float request fits at 0.
    EXPECT_EQ(arena.block_count(), 1u) << order[0] << order[1] << order[2];
    EXPECT_EQ(offset_in(region.base(), arena.alloc(192).data), 0u);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(HeapArena, ReportsFragmentationEvenWithEnoughFreeBytes) {
  Region region;
  HeapArena arena(region.base(), 1024);
  std::array<Allocation, 4> blocks;
  for (auto& block : blocks) block = arena.alloc(64);
  arena.release(blocks[0].index);
  arena.release(blocks[2].index);
  // 100 floats are 400 bytes, but the 512 free bytes lie in two separate 256-byte blocks, so no
  // single block fits.
  EXPECT_INVARIANT(arena.alloc(100),
                   "Failed to allocate 400 bytes: memory is too fragmented (512 bytes free)");
  // The arena is unchanged and usable.
  EXPECT_EQ(arena.used(), 512u);
  // The freed first block still serves a request that fits it.
  EXPECT_EQ(offset_in(region.base(), arena.alloc(64).data), 0u);
}

TEST(HeapArena, MisuseIsAViolation) {
  Region region;
  HeapArena arena(region.base(), 1024);
  const Allocation a = arena.alloc(1);
  arena.release(a.index);
  // A double release and an index that was never allocated are violations, and index 64 is past
  // the record table.
  EXPECT_INVARIANT(arena.release(a.index), "Heap block 0 is not allocated");
  EXPECT_INVARIANT(arena.release(7), "Heap block 7 is not allocated");
  EXPECT_INVARIANT(arena.release(64), "index out of bounds: the len is 64 but the index is 64");

  // Each 1-float block after the first costs a 64-byte step, and every split
  // takes a record: the 64th allocation finds none left.
  HeapArena records(region.base(), 8192);
  for (size_t k = 0; k < HeapArena::kBlocks - 1; ++k) records.alloc(1);
  // The 63 allocated blocks plus the free remainder occupy every record.
  EXPECT_EQ(records.block_count(), 64u);
  EXPECT_INVARIANT(records.alloc(1), "Heap arena has no block record left");
}

}  // namespace
}  // namespace oxa::morvak
