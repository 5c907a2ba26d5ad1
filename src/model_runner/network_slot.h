#pragma once

#include <cstddef>
#include <memory>

#include "morvak/custom_layers/network.h"

namespace oxa::runner {

// A built network with the number of frames its window keeps.
struct NetworkSlot {
  std::unique_ptr<morvak::Network> network;  // none for a pass-through model
  size_t frames = 0;
};

}  // namespace oxa::runner
