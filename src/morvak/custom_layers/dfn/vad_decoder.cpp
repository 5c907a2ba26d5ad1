/*
 * Builds and runs the voice-activity head. create checks the configuration, then builds conv0,
 * vad.extra_layers extra convolution blocks and two linear layers. forward runs the convolutions
 * in order, collapses the embed axis with width_out and the channel axis with channel_out, and
 * maps each frame's value through a sigmoid to one probability per frame.
 */
#include "morvak/custom_layers/dfn/vad_decoder.h"

#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/tensor/ops/copy.h"

namespace oxa::morvak {

Result<VadDecoder> VadDecoder::create(const dfn::VadConfig& vad, size_t embed_dim,
                                      const VadDecoderParams& weights) {
  // Every block is built with a time kernel of 1, so any other value in the record is refused
  // rather than silently ignored.
  if (vad.kernel_t != 1) {
    return Error{"vad.kernel_t is " + std::to_string(vad.kernel_t) +
                 ", expected 1: the voice-activity head sees a single frame"};
  }
  if (vad.extra_layers > kMaxExtraLayers) {
    return Error{"vad.extra_layers is " + std::to_string(vad.extra_layers) + ", expected at most " +
                 std::to_string(kMaxExtraLayers)};
  }
  OXA_TRY(check_size("", "vad.channels", vad.channels));
  OXA_TRY(check_size("", "vad.kernel_f", vad.kernel_f));
  std::array<std::optional<Conv2dNormAct>, 1 + kMaxExtraLayers> convs;
  // The loop bound is inclusive, so extra_layers = 2 builds conv0, extra[0] and extra[1]. Unused
  // slots stay empty and forward skips them.
  for (size_t i = 0; i <= vad.extra_layers; ++i) {
    const std::string name =
        i == 0 ? "vad_decoder.conv0" : "vad_decoder.extra[" + std::to_string(i - 1) + "]";
    // conv0's weights always exist; an extra block needs its optional entry, otherwise the name is
    // reported with "Params should exist".
    const Conv2dNormActParams* w = i == 0 ? &weights.conv0 : nullptr;
    if (i > 0 && weights.extra[i - 1]) w = &*weights.extra[i - 1];
    if (w == nullptr) return Error{name + ": Params should exist"};
    // The first block takes the single input channel, and the rest take vad.channels. With a time
    // kernel of 1, no block mixes frames.
    const Conv2dNormActConfig config{.kernel_t = 1,
                                     .kernel_f = vad.kernel_f,
                                     .in_channels = i == 0 ? 1 : vad.channels,
                                     .out_channels = vad.channels,
                                     .activation = Activation::ReLU,
                                     .freq_pad = true,
                                     .norm = true};
    auto conv = within(name, Conv2dNormAct::create(config, *w));
    if (!conv) return conv.error();
    convs[i] = std::move(*conv);
  }
  // width_out maps the last axis from embed_dim to 1, and channel_out then maps vad.channels to 1.
  auto width_out = within("vad_decoder.width_out", Linear::create(weights.width_out, embed_dim, 1));
  if (!width_out) return width_out.error();
  auto channel_out =
      within("vad_decoder.channel_out", Linear::create(weights.channel_out, vad.channels, 1));
  if (!channel_out) return channel_out.error();
  return VadDecoder(std::move(convs), std::move(*width_out), std::move(*channel_out));
}

VadDecoder::VadDecoder(std::array<std::optional<Conv2dNormAct>, 1 + kMaxExtraLayers> convs,
                       Linear width_out, Linear channel_out)
    : convs_(std::move(convs)),
      width_out_(std::move(width_out)),
      channel_out_(std::move(channel_out)) {}

Tensor VadDecoder::forward(Tensor x, Arena arena) const {
  OXA_INVARIANT(x.ndim() == 4, "VadDecoder expects [1, 1, T, embed_dim]");
  const size_t frames = x.size(2);
  // Taken first, so that a stack arena reclaims all the scratch at once.
  Tensor probability = Tensor::empty_in(arena, Shape{1, frames});
  {
    // Empty slots are skipped, so the blocks run as conv0 followed by the extras in index order.
    for (const std::optional<Conv2dNormAct>& conv : convs_) {
      if (conv) x = conv->forward(std::move(x), arena);
    }
    x = width_out_.forward(std::move(x), arena);
    const size_t channels = x.size(1);
    // x [1, C, T', 1] read as [1, T', C]: the unit axis dropped, frames first.
    const Tensor p = channel_out_.forward(
        Tensor::borrowed(x.data(), x.len(), Shape{1, frames, channels}, Strides{{0, 0, 1, frames}}),
        arena);
    // channel_out's [1, T, 1] result is read as [1, T], stepping one value per frame.
    copy_into(probability, p.view().with_layout(Shape{1, frames}, Strides{{0, 0, 0, 1}}));
  }
  // The sigmoid runs on the copied result, after the inner block has ended and its scratch tensors
  // have gone out of scope.
  apply_activation(probability, Activation::Sigmoid);
  return probability;
}

}  // namespace oxa::morvak
