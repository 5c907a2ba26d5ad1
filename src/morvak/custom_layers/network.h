#pragma once

#include <optional>

#include "morvak/arena/arenas.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// What a network hands back for one hop. Both tensors live in the runner's
// arenas and are dropped before the hop ends.
struct NetworkOutput {
  // Rank 4: plane on axis 1 (0 real, 1 imaginary), bin on axis 2; the
  // runner reads frame 0 of axis 3.
  Tensor spectrum;
  // The speech probability is its first element.
  std::optional<Tensor> speech_probability;
};

// A network a model runner steps once per hop. Built once per runner; keeps
// its recurrent state between hops.
class Network {
 public:
  virtual ~Network() = default;

  // One hop over the window [1, 2, F, W] of the most recent spectra, newest
  // frame last. Takes per-hop memory only from `arenas` and gives it back
  // before returning, except what the output holds.
  virtual NetworkOutput step(Arenas& arenas, const Tensor& window) = 0;
  // Zeroes every recurrent state created so far; absent ones stay absent.
  virtual void reset_state() = 0;
  // Whether every step delivers a speech probability.
  virtual bool has_speech_probability() const = 0;
};

}  // namespace oxa::morvak
