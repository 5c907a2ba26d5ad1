#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arenas.h"
#include "morvak/custom_layers/dfn/df_decoder.h"
#include "morvak/custom_layers/dfn/dfn_encoder.h"
#include "morvak/custom_layers/dfn/dfn_features.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/erb_decoder.h"
#include "morvak/custom_layers/dfn/vad_decoder.h"
#include "morvak/custom_layers/network.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Speech enhancement of one spectrum frame per hop: real gains per ERB band
// over all bins, and before them a complex multi-frame filter over the lowest
// df_bins bins. The enhanced frame is window frame df_taps − 1 −
// filter_lookahead; with a voice-activity head every step also gives a speech
// probability.
//
// Holds views of the record's weights (the model must outlive it) and the
// hidden states of its three GRUs, carved from the persistent arena on the
// first step.
class DeepFilterNet final : public Network {
 public:
  // Builds every block from the record's sizes and checks every weight's
  // shape, so that a record it accepts never trips an invariant in step.
  // Refuses transposed upsampling ("not implemented: Transposed upsampling
  // convolution not supported yet"), a voice-activity configuration without
  // its weights ("Expected VAD decoder params"), inconsistent sizes (the
  // message names the record's fields) and missing or misshapen weights (the
  // message names the block, e.g. "encoder.band_conv1: …").
  static Result<std::unique_ptr<DeepFilterNet>> create(const DeepFilterNetParams& params);

  // The frames of the window the runner keeps: df_taps.
  size_t window_frames() const { return window_frames_; }

  // window [1, 2, F, df_taps], newest frame last → spectrum [1, 2, F, 1] and,
  // with a voice-activity head, probability [1, 1]; both from arenas.stack,
  // everything else released before returning. Allocates nothing from the
  // system.
  NetworkOutput step(Arenas& arenas, const Tensor& window) override;
  void reset_state() override;
  bool has_speech_probability() const override { return vad_decoder_.has_value(); }

 private:
  DeepFilterNet(DfnFeatures features, DfnEncoder encoder, ErbDecoder erb_decoder,
                DfDecoder df_decoder, std::optional<VadDecoder> vad_decoder,
                Tensor band_inverse_matrix, size_t window_frames, size_t output_frame);

  DfnFeatures features_;
  DfnEncoder encoder_;
  ErbDecoder erb_decoder_;
  DfDecoder df_decoder_;
  std::optional<VadDecoder> vad_decoder_;
  Tensor band_inverse_matrix_;
  size_t window_frames_;
  size_t output_frame_;
};

}  // namespace oxa::morvak
