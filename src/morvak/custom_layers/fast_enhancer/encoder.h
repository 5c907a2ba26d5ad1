#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::fast_enhancer {

// The encoder's outputs e0 … e(encoder_layers), of which only frame 0 is
// used. They live in the arena the encoder ran on.
struct EncoderOutputs {
  static constexpr size_t kMaxLevels = 9;

  // Frame 0 of e(level), a [1, C, 1, Fe] view. A level the encoder did not
  // produce is an invariant violation ("Encoder output should exist").
  Tensor first_frame(size_t level) const;
  size_t count() const { return count_; }
  void push(Tensor level);

 private:
  std::array<Tensor, kMaxLevels> levels_;
  size_t count_ = 0;
};

// The input block, which maps the two spectrum planes to C channels and
// divides the frequency resolution by downsample, then encoder_layers blocks
// at that resolution; the first lookahead_layers of them also see the
// lookahead_frames frames that follow each frame.
//
// Only frame 0 of each output is used. Frame 0 of the last look-ahead block
// reads frames 0 … lookahead_frames of its input, all inside the window, so
// that block runs unpadded in time on them and every later block on frame 0
// alone; with no look-ahead block the encoder reads frame 0 only. The kept
// frames have the values the fully padded blocks would give them.
class Encoder {
 public:
  // Fails on a missing encoder block ("Params should exist") or a weight that
  // does not fit the record's sizes. The caller has checked that downsample
  // is non-zero, encoder_layers ≤ 8 and lookahead_layers ≤ encoder_layers.
  static Result<Encoder> create(const FastEnhancerParams& params);

  // Frames of the spectrum it reads, the oldest being the one it encodes:
  // lookahead_frames + 1 when some block looks ahead, else 1.
  size_t input_frames() const { return input_frames_; }

  // spectrum [1, 2, input_frames, F'], any strides → e0 … e(encoder_layers)
  // from `arena`; every other intermediate is released before returning.
  EncoderOutputs forward(const Tensor& spectrum, Arena arena) const;

 private:
  Encoder(Conv2dNormAct input, std::vector<Conv2dNormAct> blocks, size_t input_frames);

  Conv2dNormAct input_;
  std::vector<Conv2dNormAct> blocks_;
  size_t input_frames_;
};

}  // namespace oxa::morvak::fast_enhancer
