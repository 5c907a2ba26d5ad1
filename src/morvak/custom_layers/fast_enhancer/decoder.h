#pragma once

#include <cstddef>
#include <vector>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/fast_enhancer/encoder.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::fast_enhancer {

// One decoder layer: the running features and a skip joined along channels
// (2C), merged back to C channels by a 1 × 1 block, then refined along
// frequency.
struct DecoderLayer {
  Conv2dNormAct merge;
  Conv2dNormAct refine;
};

// The decoder layers and the final merge. The skips are the encoder outputs
// from the deepest, e(encoder_layers), upwards: layer j takes
// e(encoder_layers − j), the final merge e(encoder_layers − decoder_layers).
class Decoder {
 public:
  // Takes decoder_layers layers from the record ("Item should exist" for a
  // missing one) and checks every weight against the record's sizes. The
  // caller has checked decoder_layers ≤ encoder_layers ≤ 8.
  static Result<Decoder> create(const FastEnhancerParams& params);

  // y [1, C, 1, Fe], writable, is overwritten with the features between
  // layers → the final merge's [1, C, 1, Fe] from `arena`; every other
  // intermediate is released before returning. Consumes y.
  Tensor forward(Tensor y, const EncoderOutputs& skips, Arena arena) const;

 private:
  Decoder(std::vector<DecoderLayer> layers, Conv2dNormAct final_merge);

  std::vector<DecoderLayer> layers_;
  Conv2dNormAct final_merge_;
};

}  // namespace oxa::morvak::fast_enhancer
