/*
 * Builds and runs the FastEnhancer encoder and collects its outputs. create builds the input block
 * and one block per encoder layer; the first lookahead_layers blocks get a kernel of
 * lookahead_frames + 1 frames. forward runs the blocks in order and pushes each block's input as
 * one level, then pushes the last output as the deepest, so there are encoder_layers + 1 levels.
 * The decoder reads frame 0 of those levels as skips. The caller passes the deepest level to the
 * RNNFormer.
 */
#include "morvak/custom_layers/fast_enhancer/encoder.h"

#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/fast_enhancer/build_error.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak::fast_enhancer {

Tensor EncoderOutputs::first_frame(size_t level) const {
  OXA_INVARIANT(level < count_, "Encoder output should exist");
  // Keeps time index 0 and every batch, channel and frequency index, as a view into the stored
  // level.
  return slice(levels_[level], {{}, {}, {0, 1}, {}});
}

void EncoderOutputs::push(Tensor level) {
  // Nine slots hold the input block's output plus up to eight encoder blocks' outputs.
  OXA_INVARIANT(count_ < kMaxLevels, "Encoder has at most %zu outputs", kMaxLevels);
  levels_[count_++] = std::move(level);
}

Result<Encoder> Encoder::create(const FastEnhancerParams& p) {
  const Size channels{"channels", p.channels};
  const Conv2dNormActConfig input{.kernel_t = 1,
                                  .kernel_f = p.input_kernel_f,
                                  .in_channels = 2,
                                  .out_channels = p.channels,
                                  .freq_stride = p.downsample,
                                  .activation = p.activation,
                                  .freq_pad = true,
                                  .time_pad = true,
                                  .norm = true};
  auto input_block =
      in_field(Conv2dNormAct::create(input, p.input_block), "input_block",
               {channels, {"input_kernel_f", p.input_kernel_f}, {"downsample", p.downsample}});
  if (!input_block) return input_block.error();

  std::vector<Conv2dNormAct> blocks;
  blocks.reserve(p.encoder_layers);
  for (size_t i = 0; i < p.encoder_layers; ++i) {
    if (!p.encoder_blocks[i]) return Error{"Params should exist"};
    const bool looks_ahead = i < p.lookahead_layers;
    // Example: lookahead_frames 2 gives the look-ahead blocks a 3-frame kernel reaching 2 frames
    // ahead; the other blocks see one frame.
    const size_t kernel_t = looks_ahead ? p.lookahead_frames + 1 : 1;
    const Conv2dNormActConfig config{.kernel_t = kernel_t,
                                     .kernel_f = p.encoder_kernel_f,
                                     .in_channels = p.channels,
                                     .out_channels = p.channels,
                                     .lookahead = kernel_t - 1,
                                     .activation = p.activation,
                                     .freq_pad = true,
                                     .time_pad = i + 1 != p.lookahead_layers,
                                     .norm = true};
    auto built = Conv2dNormAct::create(config, *p.encoder_blocks[i]);
    const std::string field = indexed("encoder_blocks", i);
    const Size kernel_f{"encoder_kernel_f", p.encoder_kernel_f};
    // lookahead_frames is named in the message only for the blocks whose kernel depends on it.
    auto block = looks_ahead
                     ? in_field(std::move(built), field,
                                {channels, {"lookahead_frames", p.lookahead_frames}, kernel_f})
                     : in_field(std::move(built), field, {channels, kernel_f});
    if (!block) return block.error();
    blocks.push_back(std::move(*block));
  }
  // With no look-ahead block every kernel is one frame, so frame 0 alone is enough.
  const size_t input_frames = p.lookahead_layers > 0 ? p.lookahead_frames + 1 : 1;
  return Encoder(std::move(*input_block), std::move(blocks), input_frames);
}

Encoder::Encoder(Conv2dNormAct input, std::vector<Conv2dNormAct> blocks, size_t input_frames)
    : input_(std::move(input)), blocks_(std::move(blocks)), input_frames_(input_frames) {}

EncoderOutputs Encoder::forward(const Tensor& spectrum, Arena arena) const {
  OXA_INVARIANT(spectrum.ndim() == 4 && spectrum.size(2) == input_frames_,
                "Encoder expects %zu frames", input_frames_);
  EncoderOutputs outputs;
  // Reads the spectrum through a view, so any strides are accepted and the caller's tensor is not
  // consumed.
  Tensor level = input_.forward(spectrum.view(), arena);
  for (const Conv2dNormAct& block : blocks_) {
    Tensor next = block.forward(level.view(), arena);
    // std::exchange pushes the block's input as the next level and keeps its output as the next
    // input; e0 is the input block's output.
    outputs.push(std::exchange(level, std::move(next)));
  }
  // The last block's output is pushed after the loop as e(encoder_layers); with no encoder blocks
  // it is e0 alone.
  outputs.push(std::move(level));
  return outputs;
}

}  // namespace oxa::morvak::fast_enhancer
