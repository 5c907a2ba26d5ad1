#pragma once

// Counts every heap allocation in the process, including those that shared
// libraries make, by interposing the C allocator's entry points in the test
// executable and forwarding to glibc's own. Include from exactly one source
// file per test binary. Sanitizer runtimes bring their own allocator, so under
// them nothing is interposed and OXA_COUNTS_ALLOCATIONS is 0.

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OXA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define OXA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef OXA_COUNTS_ALLOCATIONS
#define OXA_COUNTS_ALLOCATIONS 1
#endif

#if OXA_COUNTS_ALLOCATIONS

namespace oxa::testing {

inline std::atomic<size_t> heap_allocation_count{0};

// Allocations so far, on any thread.
inline size_t heap_allocations() { return heap_allocation_count.load(); }

}  // namespace oxa::testing

// Default visibility, so that shared libraries bind to these definitions.
#define OXA_INTERPOSE extern "C" __attribute__((visibility("default")))

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

OXA_INTERPOSE void* malloc(size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  return __libc_malloc(size);
}

OXA_INTERPOSE void* calloc(size_t count, size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  return __libc_calloc(count, size);
}

OXA_INTERPOSE void* realloc(void* pointer, size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  return __libc_realloc(pointer, size);
}

OXA_INTERPOSE void* memalign(size_t alignment, size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  return __libc_memalign(alignment, size);
}

OXA_INTERPOSE void* aligned_alloc(size_t alignment, size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  return __libc_memalign(alignment, size);
}

OXA_INTERPOSE int posix_memalign(void** pointer, size_t alignment, size_t size) noexcept {
  ++oxa::testing::heap_allocation_count;
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *pointer = block;
  return 0;
}

#undef OXA_INTERPOSE

#endif  // OXA_COUNTS_ALLOCATIONS
