#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/layers/gru.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::fast_enhancer {

// The widths inside the RNNFormer: channels L, frequency positions P and the
// hidden width H of the frequency feed-forward.
struct RnnFormerSizes {
  size_t channels = 0;
  size_t freq = 0;
  size_t hidden = 0;
};

// One RNNFormer block over x [b, t, P, L]: a GRU along time with one sequence
// per (t, P) position, then a feed-forward along frequency, each added back:
//   y1 = x + time_out(gru(x))
//   y2 = y1 + chan_out(freq_down(ReLU(freq_up(y1 along P))))
// The GRU's hidden state is the block's only memory between hops.
class RnnFormerBlock {
 public:
  // `field` names the record in messages, e.g. "rnn_layers[2]". Fails when a
  // weight does not fit the sizes or the GRU lacks a bias.
  static Result<RnnFormerBlock> create(const RnnFormerBlockParams& weights,
                                       const RnnFormerSizes& sizes, std::string_view field);

  // x [b, t, P, L], any strides → a new contiguous [b, t, P, L]; b steps of
  // the GRU. The first call carves the state [1, t·P, L] from `persistent`,
  // later ones update it in place, so t·P must not change. Everything else
  // comes from `arena`, released before returning but the result. A rank
  // other than 4 is an invariant violation ("Unexpected shape").
  Tensor forward(const Tensor& x, Arena arena, PersistentArena& persistent);

  // Zeroes the state if it exists.
  void reset_state();
  const std::optional<Tensor>& state() const { return state_; }

 private:
  RnnFormerBlock(Gru gru, Linear time_out, Linear freq_up, Linear freq_down, Linear chan_out);

  Gru gru_;
  Linear time_out_;
  Linear freq_up_;
  Linear freq_down_;
  Linear chan_out_;
  std::optional<Tensor> state_;
};

}  // namespace oxa::morvak::fast_enhancer
