/*
 * Sizes, allocates and divides the single buffer behind a runner's three arenas. create checks
 * that the padded total fits without wrapping. It then takes zeroed memory with room to align its
 * start and passes the aligned pointer to the private constructor. The constructor places the
 * persistent, stack and heap regions back to back, each on a 64-byte boundary. The destructor
 * frees the pointer calloc returned, not the aligned one.
 */
#include "morvak/arena/arenas.h"

#include <cstdlib>
#include <new>
#include <string>

#include "morvak/arena/allocation.h"

namespace oxa::morvak {
namespace {

bool checked_align64(size_t bytes, size_t& aligned) {
  // Rejecting anything above SIZE_MAX - 63 keeps align64 from wrapping to a small value.
  if (bytes > SIZE_MAX - 63) return false;
  aligned = align64(bytes);
  return true;
}

}  // namespace

Result<std::unique_ptr<Arenas>> Arenas::create(size_t persistent_bytes, size_t stack_bytes,
                                               size_t heap_bytes) {
  size_t persistent_span = 0;
  size_t stack_span = 0;
  size_t total = 0;
  // Example: P = 100, S = 10, H = 5 give spans of 128 and 64, so total = 197; heap_bytes is not
  // rounded because no region follows it.
  const bool representable = checked_align64(persistent_bytes, persistent_span) &&
                             checked_align64(stack_bytes, stack_span) &&
                             !__builtin_add_overflow(persistent_span, stack_span, &total) &&
                             !__builtin_add_overflow(total, heap_bytes, &total) &&
                             total <= kMaxBytes;
  if (!representable) {
    return Error{"Arena sizes " + std::to_string(persistent_bytes) + ", " +
                 std::to_string(stack_bytes) + " and " + std::to_string(heap_bytes) +
                 " bytes exceed the largest allocation"};
  }
  // A total of zero is recorded as one byte, so buffer_size is never 0.
  const size_t size = total == 0 ? 1 : total;
  // calloc hands out large zeroed buffers without touching every page; the
  // extra 63 bytes let the start move up to a 64-byte boundary.
  void* allocation = std::calloc(size + 63, 1);
  if (allocation == nullptr) {
    return Error{"Cannot allocate " + std::to_string(size) + " bytes of arenas"};
  }
  auto* raw = static_cast<std::byte*>(allocation);
  std::byte* buffer = raw + padding_to_64(raw);
  // The pointer from calloc is kept for the destructor to free; buffer is only the aligned start
  // inside it.
  std::unique_ptr<Arenas> arenas(new (std::nothrow) Arenas(
      allocation, buffer, size, persistent_bytes, stack_bytes, heap_bytes));
  if (!arenas) {
    // No Arenas object exists yet to own the memory, so it is freed here.
    std::free(allocation);
    return Error{"Cannot allocate the arenas"};
  }
  return arenas;
}

Arenas::Arenas(void* allocation, std::byte* buffer, size_t size, size_t persistent_bytes,
               size_t stack_bytes, size_t heap_bytes)
    : persistent(buffer, persistent_bytes),
      stack(buffer + align64(persistent_bytes), stack_bytes),
      heap(buffer + align64(persistent_bytes) + align64(stack_bytes), heap_bytes),
      allocation_(allocation),
      buffer_(buffer),
      size_(size) {}

Arenas::~Arenas() { std::free(allocation_); }

}  // namespace oxa::morvak
