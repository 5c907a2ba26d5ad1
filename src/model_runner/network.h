#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "morvak/arena/arenas.h"
#include "morvak/tensor/tensor.h"

namespace oxa::runner {

// What a network hands back for one hop. Both tensors live in the runner's
// arenas and are dropped before the hop ends.
struct NetworkOutput {
  // Rank 4: plane on axis 1 (0 real, 1 imaginary), bin on axis 2; the
  // runner reads frame 0 of axis 3.
  morvak::Tensor spectrum;
  // The speech probability is its first element.
  std::optional<morvak::Tensor> speech_probability;
};

// The network slot of a model runner. Networks are built once per runner
// and keep their recurrent state between hops.
class Network {
 public:
  virtual ~Network() = default;

  // One hop over the window [1, 2, F, W] of the most recent spectra.
  virtual NetworkOutput step(morvak::Arenas& arenas, const morvak::Tensor& window) = 0;
  // Zeroes every recurrent state created so far; absent ones stay absent.
  virtual void reset_state() = 0;
  // Whether every step delivers a speech probability.
  virtual bool has_speech_probability() const = 0;
};

// A built network with the number of frames its window keeps.
struct NetworkSlot {
  std::unique_ptr<Network> network;  // none for a pass-through model
  size_t frames = 0;
};

}  // namespace oxa::runner
