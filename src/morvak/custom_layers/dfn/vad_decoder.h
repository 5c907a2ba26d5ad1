#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The voice-activity head: convolutions over the embedding of each frame,
// reduced to one speech probability per frame by two linear layers (across
// the embedding, then across the channels) and a sigmoid.
class VadDecoder {
 public:
  static constexpr size_t kMaxExtraLayers = 4;

  // conv0 (1 → vad.channels) and vad.extra_layers blocks (vad.channels →
  // vad.channels), all vad.kernel_t × vad.kernel_f with ReLU, frequency
  // padding and batch norm; width_out (embed_dim → 1) and channel_out
  // (vad.channels → 1). Fails when kernel_t is not 1 (the head sees a single
  // frame), extra_layers exceeds kMaxExtraLayers, a configured block has no
  // weights ("vad_decoder.extra[1]: Params should exist") or a block cannot
  // be built from its weights ("vad_decoder.conv0: …").
  static Result<VadDecoder> create(const dfn::VadConfig& vad, size_t embed_dim,
                                   const VadDecoderParams& weights);

  // x [1, 1, T', embed_dim] → speech probabilities [1, T'] in 0 … 1 from
  // `arena`; the scratch is released before returning. Consumes the input.
  Tensor forward(Tensor x, Arena arena) const;

 private:
  VadDecoder(std::array<std::optional<Conv2dNormAct>, 1 + kMaxExtraLayers> convs, Linear width_out,
             Linear channel_out);

  // conv0, then the extra layers; absent past the configured count.
  std::array<std::optional<Conv2dNormAct>, 1 + kMaxExtraLayers> convs_;
  Linear width_out_;
  Linear channel_out_;
};

}  // namespace oxa::morvak
