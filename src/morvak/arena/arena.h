#pragma once

#include <cstdint>

#include "morvak/arena/heap_arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/arena/stack_arena.h"

namespace oxa::morvak {

// Which arena a new tensor comes from: any of the three of an Arenas, passed
// by value (it converts implicitly from each). Stack and heap tensors give
// their memory back when dropped; persistent ones never do.
class Arena {
 public:
  enum class Kind : uint8_t { Stack, Heap, Persistent };

  Arena(StackArena& stack) : kind_(Kind::Stack), stack_(&stack) {}  // NOLINT
  Arena(HeapArena& heap) : kind_(Kind::Heap), heap_(&heap) {}       // NOLINT
  Arena(PersistentArena& persistent)                                // NOLINT
      : kind_(Kind::Persistent), persistent_(&persistent) {}

  Kind kind() const { return kind_; }

 private:
  friend class Tensor;

  Kind kind_;
  union {
    StackArena* stack_;
    HeapArena* heap_;
    PersistentArena* persistent_;
  };
};

}  // namespace oxa::morvak
