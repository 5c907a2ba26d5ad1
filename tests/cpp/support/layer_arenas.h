#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "morvak/arena/arenas.h"

namespace oxa::testing {

// Arenas large enough for every layer test, and the check that a forward gave
// back all of its scratch.
class LayerArenas {
 public:
  LayerArenas() {
    auto created = morvak::Arenas::create(1 << 16, 1 << 20, 1 << 20);
    EXPECT_TRUE(created.ok());
    arenas_ = std::move(created.value());
  }

  morvak::StackArena& stack() { return arenas_->stack; }
  morvak::HeapArena& heap() { return arenas_->heap; }
  morvak::PersistentArena& persistent() { return arenas_->persistent; }

  // Nothing is left in the stack or heap arena.
  void expect_empty() const {
    EXPECT_EQ(arenas_->stack.used(), 0u);
    EXPECT_EQ(arenas_->stack.live(), 0u);
    EXPECT_EQ(arenas_->heap.used(), 0u);
  }

 private:
  std::unique_ptr<morvak::Arenas> arenas_;
};

}  // namespace oxa::testing
