/*
 * Builds and runs a sub-pixel upsampling block. create checks the configuration and derives causal
 * time padding and centred frequency padding. It then hands Conv2dNormAct::assemble a convolution
 * to U·V channels (depthwise, then pointwise when separable), together with the norm and
 * activation flags. forward runs that chain and then spreads each output channel group over U
 * times as many frequency positions, copying each sample through a strided view of the chain's
 * result.
 */
#include "morvak/custom_layers/common/conv2d_norm_act_pixelshuffle.h"

#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {

Result<Conv2dNormActPixelShuffle> Conv2dNormActPixelShuffle::create(
    const Conv2dNormActPixelShuffleConfig& config, const Conv2dNormActParams& weights) {
  if (config.kernel_t == 0 || config.kernel_f == 0 || config.in_channels == 0 ||
      config.out_channels == 0 || config.upscale == 0) {
    return Error{"Conv2dNormActPixelShuffle kernel, channels and upscale must be non-zero"};
  }
  if (config.activation && *config.activation != Activation::ReLU &&
      *config.activation != Activation::SiLU) {
    return Error{"Unsupported activation"};
  }
  // The convolution produces U·V channels, which the shuffle folds into V channels: U = 2 and V =
  // 16 give 32.
  const size_t channels = config.upscale * config.out_channels;
  Conv2dNormAct::Parts parts;
  // For an even kernel the extra frequency padding goes on the right: kernel_f = 4 gives 1 left
  // and 2 right, while kernel_f = 3 gives 1 and 1.
  parts.padding.f_left = (config.kernel_f - 1) / 2;
  parts.padding.f_right = config.kernel_f - 1 - parts.padding.f_left;
  // All time padding goes before the first frame, so an output frame sees only its own and earlier
  // input frames.
  parts.padding.t_top = config.kernel_t - 1;
  parts.norm = config.norm;
  parts.activation = config.activation;
  parts.conv = Conv2dConfig{.in_channels = config.in_channels,
                            .out_channels = channels,
                            .kernel_h = config.kernel_t,
                            .kernel_w = config.kernel_f};
  // In separable mode the first convolution keeps in_channels with one group per channel, and only
  // the pointwise convolution reaches U·V channels.
  if (config.separable) {
    parts.conv.out_channels = config.in_channels;
    parts.conv.groups = config.in_channels;
    parts.pointwise = Conv2dConfig{.in_channels = config.in_channels, .out_channels = channels};
  }
  auto chain = Conv2dNormAct::assemble(parts, weights);
  // Errors from assemble, such as a misshapen weight, are returned unchanged.
  if (!chain) return chain.error();
  return Conv2dNormActPixelShuffle(std::move(*chain), config.upscale, config.out_channels);
}

Conv2dNormActPixelShuffle::Conv2dNormActPixelShuffle(Conv2dNormAct chain, size_t upscale,
                                                     size_t out)
    : chain_(std::move(chain)), upscale_(upscale), out_(out) {}

Tensor Conv2dNormActPixelShuffle::forward(Tensor input, Arena arena) const {
  OXA_INVARIANT(input.ndim() == 4, "Pixel shuffle expects a 4-dimensional input, got %zu",
                input.ndim());
  const Tensor y = chain_.forward(std::move(input), arena);
  const size_t frames = y.size(2);
  const size_t bins = y.size(3);
  Tensor out = Tensor::empty_in(arena, Shape{y.size(0), out_, frames, bins * upscale_});
  // Per sample, y read as [V, T, F, U] (u steps over blocks of V channels) is
  // the output's [V, T, F·U] in row-major order: one copy does the shuffle.
  const Shape shuffled{out_, frames, bins, upscale_};
  const Strides& s = y.strides();
  // The stride of the U axis is V channel steps, so u = 2, v = 1 with V = 2 reads channel 2·2 + 1
  // = 5.
  const Strides from{{s[1], s[2], s[3], out_ * s[1]}};
  // The strided view describes a single sample, so the batch is walked one slice at a time.
  for (size_t n = 0; n < y.size(0); ++n) {
    const auto i = static_cast<int64_t>(n);
    Tensor target =
        slice(out, {{i, i + 1}, {}, {}, {}}).with_layout(shuffled, Strides::contiguous(shuffled));
    copy_into(target, slice(y, {{i, i + 1}, {}, {}, {}}).with_layout(shuffled, from));
  }
  return out;
}

}  // namespace oxa::morvak
