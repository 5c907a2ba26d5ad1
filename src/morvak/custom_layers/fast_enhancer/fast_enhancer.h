#pragma once

#include <cstddef>
#include <memory>

#include "base/result.h"
#include "morvak/arena/arenas.h"
#include "morvak/custom_layers/common/conv2d_norm_act_pixelshuffle.h"
#include "morvak/custom_layers/fast_enhancer/decoder.h"
#include "morvak/custom_layers/fast_enhancer/encoder.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/custom_layers/fast_enhancer/rnn_former.h"
#include "morvak/custom_layers/network.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The FastEnhancer: a convolutional U-shaped network around a stack of
// RNNFormer blocks that predicts, for every bin but the top one, a complex
// filter of filter_taps taps and applies it to the window. Frequencies run at
// F' = fft_size / 2 bins outside and Fe = F' / downsample inside; the top bin
// F' of the output is always 0. No speech probability.
class FastEnhancer final : public Network {
 public:
  // Derives every block from the record's sizes and checks every weight, so
  // that a record a step would fail on is refused here. Missing records fail
  // with "Params should exist" (encoder blocks) or "Item should exist"
  // (RNNFormer blocks, decoder layers); everything else with a message that
  // names the record field and the sizes involved.
  static Result<std::unique_ptr<FastEnhancer>> create(const FastEnhancerParams& params);

  // The window length W the runner keeps: filter_taps.
  size_t window_frames() const { return taps_; }

  // window [1, 2, F' + 1, filter_taps], newest frame last → spectrum
  // [1, 2, F' + 1, 1]. The spectrum is the only stack block left when it
  // returns; the RNNFormer states are carved from the persistent arena on the
  // first step.
  NetworkOutput step(Arenas& arenas, const Tensor& window) override;
  void reset_state() override;
  bool has_speech_probability() const override { return false; }

 private:
  FastEnhancer(fast_enhancer::Encoder encoder, fast_enhancer::RnnFormer rnn_former,
               fast_enhancer::Decoder decoder, Conv2dNormActPixelShuffle output_block, size_t bins,
               size_t taps, size_t encoded_frame);

  fast_enhancer::Encoder encoder_;
  fast_enhancer::RnnFormer rnn_former_;
  fast_enhancer::Decoder decoder_;
  Conv2dNormActPixelShuffle output_block_;
  size_t bins_;           // F'
  size_t taps_;           // K
  size_t encoded_frame_;  // the window frame the encoder encodes: K − 1 − lookahead_frames
};

}  // namespace oxa::morvak
