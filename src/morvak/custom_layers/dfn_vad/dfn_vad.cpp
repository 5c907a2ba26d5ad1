/*
 * Builds the voice-activity network from one record and runs it one window at a time. create
 * builds the features, the encoder and the voice-activity head in that order and returns the first
 * failure. step turns the window into features, encodes them, and reads one probability from the
 * embedding; the encoder's recurrent state stays in the persistent arena between steps until
 * reset_state.
 */
#include "morvak/custom_layers/dfn_vad/dfn_vad.h"

#include <utility>

#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/tensor/ops/reshape.h"

namespace oxa::morvak {

Result<std::unique_ptr<DfnVad>> DfnVad::create(const DfnVadParams& p) {
  auto features = DfnFeatures::create("DfnVad", p, p.band_matrix);
  if (!features) return features.error();
  OXA_TRY(check_size("DfnVad", "embed_dim", p.embed_dim));
  // The encoder is configured with the same embed_dim the head is built with, so the embedding it
  // emits has the width the head's width_out layer takes.
  auto encoder = DfnEncoder::create(encoder_config(p, p.embed_dim, p.embed_layers, p.linear_groups),
                                    p.encoder);
  if (!encoder) return encoder.error();
  auto vad_decoder = VadDecoder::create(p.vad, p.embed_dim, p.vad_decoder);
  if (!vad_decoder) return vad_decoder.error();
  return std::unique_ptr<DfnVad>(
      new DfnVad(std::move(*features), std::move(*encoder), std::move(*vad_decoder), p.df_taps));
}

DfnVad::DfnVad(DfnFeatures features, DfnEncoder encoder, VadDecoder vad_decoder,
               size_t window_frames)
    : features_(std::move(features)),
      encoder_(std::move(encoder)),
      vad_decoder_(std::move(vad_decoder)),
      window_frames_(window_frames) {}

NetworkOutput DfnVad::step(Arenas& arenas, const Tensor& window) {
  StackArena& stack = arenas.stack;
  // Declared outside the block so it survives when the features and encoder outputs go out of
  // scope at the block's end.
  Tensor probability;
  {
    DfnFeatures::Output in = features_.forward(window, stack);
    DfnEncoder::Output enc =
        encoder_.forward(std::move(in.erb), std::move(in.spec), stack, arenas.persistent);
    // unsqueeze inserts a size-1 axis at position 1, the single input channel the head's first
    // convolution takes.
    probability = vad_decoder_.forward(unsqueeze(std::move(enc.emb), 1), stack);
  }
  // The window goes back as a read-only view, so the spectrum reaches the runner untouched.
  return NetworkOutput{window.view(), std::move(probability)};
}

}  // namespace oxa::morvak
