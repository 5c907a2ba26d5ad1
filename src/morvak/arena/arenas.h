#pragma once

#include <cstddef>
#include <memory>

#include "base/result.h"
#include "morvak/arena/heap_arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/arena/stack_arena.h"

namespace oxa::morvak {

// The three arenas of one runner, carved from one zero-filled, 64-byte-aligned
// buffer of align64(P) + align64(S) + H bytes (at least 1):
//   persistent  [0, P)
//   stack       [align64(P), align64(P) + S)
//   heap        [align64(P) + align64(S), align64(P) + align64(S) + H)
// Created when a runner is built (the only system allocation), destroyed with
// it; never resized. Every tensor taken from it must be dropped first. It does
// not move, since tensors point back at the arena they came from.
class Arenas {
 public:
  // The largest buffer that may be requested.
  static constexpr size_t kMaxBytes = (size_t{1} << 63) - 64;

  // Sizes in bytes, as a model declares them. Fails when the total cannot be
  // represented (computed without wrap-around, above kMaxBytes) or the system
  // cannot provide it.
  static Result<std::unique_ptr<Arenas>> create(size_t persistent_bytes, size_t stack_bytes,
                                                size_t heap_bytes);
  ~Arenas();
  Arenas(const Arenas&) = delete;
  Arenas& operator=(const Arenas&) = delete;

  PersistentArena persistent;
  StackArena stack;
  HeapArena heap;

  // The buffer behind the three arenas.
  const std::byte* buffer() const { return buffer_; }
  size_t buffer_size() const { return size_; }

 private:
  Arenas(void* allocation, std::byte* buffer, size_t size, size_t persistent_bytes,
         size_t stack_bytes, size_t heap_bytes);

  void* allocation_;
  std::byte* buffer_;
  size_t size_;
};

}  // namespace oxa::morvak
