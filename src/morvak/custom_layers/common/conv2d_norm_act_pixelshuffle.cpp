#include "morvak/custom_layers/common/conv2d_norm_act_pixelshuffle.h"

#include <array>
#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"

namespace oxa::morvak {

Result<Conv2dNormActPixelShuffle> Conv2dNormActPixelShuffle::create(
    const Conv2dNormActPixelShuffleConfig& config, const Conv2dNormActWeights& weights) {
  if (config.kernel_t == 0 || config.kernel_f == 0 || config.in_channels == 0 ||
      config.out_channels == 0 || config.upscale == 0) {
    return Error{"Conv2dNormActPixelShuffle kernel, channels and upscale must be non-zero"};
  }
  if (config.activation && *config.activation != Activation::ReLU &&
      *config.activation != Activation::SiLU) {
    return Error{"Unsupported activation"};
  }
  const size_t channels = config.upscale * config.out_channels;
  Conv2dNormAct::Parts parts;
  parts.padding.f_left = (config.kernel_f - 1) / 2;
  parts.padding.f_right = config.kernel_f - 1 - parts.padding.f_left;
  parts.padding.t_top = config.kernel_t - 1;
  parts.norm = config.norm;
  parts.activation = config.activation;
  parts.conv = Conv2dConfig{.in_channels = config.in_channels,
                            .out_channels = channels,
                            .kernel_h = config.kernel_t,
                            .kernel_w = config.kernel_f};
  if (config.separable) {
    parts.conv.out_channels = config.in_channels;
    parts.conv.groups = config.in_channels;
    parts.pointwise = Conv2dConfig{.in_channels = config.in_channels, .out_channels = channels};
  }
  auto chain = Conv2dNormAct::assemble(parts, weights);
  if (!chain) return chain.error();
  return Conv2dNormActPixelShuffle(std::move(*chain), config.upscale, config.out_channels);
}

Conv2dNormActPixelShuffle::Conv2dNormActPixelShuffle(Conv2dNormAct chain, size_t upscale,
                                                     size_t out)
    : chain_(std::move(chain)), upscale_(upscale), out_(out) {}

Tensor Conv2dNormActPixelShuffle::forward(Tensor input, Arena arena) const {
  OXA_INVARIANT(input.ndim() == 4, "Pixel shuffle expects a 4-dimensional input, got %zu",
                input.ndim());
  Tensor y = chain_.forward(std::move(input), arena);
  const auto n = static_cast<int64_t>(y.size(0));
  const auto frames = static_cast<int64_t>(y.size(2));
  const auto bins = static_cast<int64_t>(y.size(3));
  // [N, U·V, T, F] → [N, T, F, U·V] → [N, T, F·U, V] → [N, V, T, F·U]: the
  // sub-position u is the major part of the channel index.
  static constexpr std::array<size_t, 4> kChannelsLast{0, 2, 3, 1};
  static constexpr std::array<size_t, 4> kChannelsSecond{0, 3, 1, 2};
  Tensor last = permute(y, kChannelsLast, arena);
  y = Tensor();
  last = reshape(std::move(last),
                 {n, frames, bins * static_cast<int64_t>(upscale_), static_cast<int64_t>(out_)});
  return permute(last, kChannelsSecond, arena);
}

}  // namespace oxa::morvak
