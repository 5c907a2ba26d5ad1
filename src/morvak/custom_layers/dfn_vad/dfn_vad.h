#pragma once

#include <cstddef>
#include <memory>

#include "base/result.h"
#include "morvak/arena/arenas.h"
#include "morvak/custom_layers/dfn/dfn_encoder.h"
#include "morvak/custom_layers/dfn/dfn_features.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/vad_decoder.h"
#include "morvak/custom_layers/network.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Voice activity only: the DeepFilterNet encoder and its voice-activity head.
// The spectrum passes through untouched, so the runner hands out the window's
// oldest frame.
//
// Holds views of the record's weights (the model must outlive it) and the
// encoder GRU's hidden state, carved from the persistent arena on the first
// step.
class DfnVad final : public Network {
 public:
  // Builds every block from the record's sizes and checks every weight's
  // shape, so that a record it accepts never trips an invariant in step.
  // Refuses inconsistent sizes (the message names the record's fields) and
  // missing or misshapen weights (the message names the block).
  static Result<std::unique_ptr<DfnVad>> create(const DfnVadParams& params);

  // The frames of the window the runner keeps: df_taps.
  size_t window_frames() const { return window_frames_; }

  // window [1, 2, F, df_taps] → the window itself (a read-only view) and
  // probability [1, 1] from arenas.stack; everything else is released before
  // returning. Allocates nothing from the system.
  NetworkOutput step(Arenas& arenas, const Tensor& window) override;
  void reset_state() override { encoder_.reset_state(); }
  bool has_speech_probability() const override { return true; }

 private:
  DfnVad(DfnFeatures features, DfnEncoder encoder, VadDecoder vad_decoder, size_t window_frames);

  DfnFeatures features_;
  DfnEncoder encoder_;
  VadDecoder vad_decoder_;
  size_t window_frames_;
};

}  // namespace oxa::morvak
