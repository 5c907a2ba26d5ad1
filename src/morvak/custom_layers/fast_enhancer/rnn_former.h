#pragma once

#include <cstddef>
#include <vector>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/custom_layers/fast_enhancer/rnn_former_block.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::fast_enhancer {

// The FastEnhancer's bottleneck on one frame: the encoder's C × Fe output is
// narrowed to L channels × P frequency positions (freq_in, rnn_in), run
// through the RNNFormer blocks as [1, 1, P, L], widened back (rnn_out,
// freq_out) and added to its input.
class RnnFormer {
 public:
  // Takes rnn_blocks blocks from the record ("Item should exist" for a
  // missing one) and checks every weight against the record's sizes. The
  // caller has checked that the sizes are non-zero and rnn_blocks ≤ 8.
  static Result<RnnFormer> create(const FastEnhancerParams& params);

  // r [1, C, 1, Fe], any strides → a new contiguous [1, C, 1, Fe]. The block
  // states come from `persistent` on the first call; everything else from
  // `arena`, released before returning but the result.
  Tensor forward(const Tensor& r, Arena arena, PersistentArena& persistent);

  // Zeroes the state of every block that has one.
  void reset_state();

 private:
  RnnFormer(Linear freq_in, Conv2dNormAct rnn_in, std::vector<RnnFormerBlock> blocks,
            Conv2dNormAct rnn_out, Linear freq_out, size_t channels);

  Linear freq_in_;
  Conv2dNormAct rnn_in_;
  std::vector<RnnFormerBlock> blocks_;
  Conv2dNormAct rnn_out_;
  Linear freq_out_;
  size_t channels_;
};

}  // namespace oxa::morvak::fast_enhancer
