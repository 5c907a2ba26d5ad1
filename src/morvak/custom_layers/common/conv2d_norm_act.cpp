/*
 * Builds and runs a block of zero padding, a convolution, an optional pointwise convolution,
 * optional batch normalisation and an optional activation. create checks the configuration and
 * turns it into Parts, choosing which padding the convolution does itself and when to add a
 * pointwise stage. assemble builds each layer and fails when weights that a part calls for are
 * missing. forward runs the stages in that order on a rank-4 view, then restores the input's rank.
 */
#include "morvak/custom_layers/common/conv2d_norm_act.h"

#include <numeric>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/layers/views.h"
#include "morvak/tensor/ops/pad.h"

namespace oxa::morvak {

Result<Conv2dNormAct> Conv2dNormAct::create(const Conv2dNormActConfig& config,
                                            const Conv2dNormActParams& weights) {
  if (config.kernel_t == 0 || config.kernel_f == 0 || config.in_channels == 0 ||
      config.out_channels == 0) {
    return Error{"Conv2dNormAct kernel and channels must be non-zero"};
  }
  // The causal top padding is kernel_t − 1 − lookahead, so lookahead must stay below kernel_t or
  // that size_t subtraction would wrap.
  if (config.time_pad && config.lookahead >= config.kernel_t) {
    return Error{"Conv2dNormAct lookahead " + std::to_string(config.lookahead) +
                 " does not fit a time kernel of " + std::to_string(config.kernel_t)};
  }
  Parts parts;
  parts.norm = config.norm;
  parts.activation = config.activation;
  size_t conv_pad_f = 0;
  if (config.freq_pad) {
    // Example: kernel_f = 4 with dilation = 2 gives total 6, split 3 and 3, which the convolution
    // pads itself; kernel_f = 4 with dilation = 1 gives 3, split 1 and 2, which needs an explicit
    // pad.
    const size_t total = (config.kernel_f - 1) * config.dilation;
    const size_t left = total / 2;
    const size_t right = total - left;
    // Symmetric padding is the convolution's own, which saves a padded copy.
    if (left == right) {
      conv_pad_f = left;
    } else {
      parts.padding.f_left = left;
      parts.padding.f_right = right;
    }
  }
  if (config.time_pad) {
    // Example: kernel_t = 3 and lookahead = 1 pad one frame above and one below, so output frame t
    // sees input frames t − 1 to t + 1 and the time size is kept.
    parts.padding.t_top = config.kernel_t - 1 - config.lookahead;
    parts.padding.t_bottom = config.lookahead;
  }
  size_t groups = 1;
  // Coprime channel counts give gcd 1, so the separable flag then yields an ordinary convolution
  // with no pointwise stage; a grouped 1×1 kernel also gets no pointwise stage.
  if (config.separable) groups = std::gcd(config.in_channels, config.out_channels);
  parts.conv = Conv2dConfig{.in_channels = config.in_channels,
                            .out_channels = config.out_channels,
                            .groups = groups,
                            .kernel_h = config.kernel_t,
                            .kernel_w = config.kernel_f,
                            .stride_w = config.freq_stride,
                            .padding_w = conv_pad_f,
                            .dilation_w = config.dilation};
  if (groups > 1 && (config.kernel_t != 1 || config.kernel_f != 1)) {
    parts.pointwise =
        Conv2dConfig{.in_channels = config.out_channels, .out_channels = config.out_channels};
  }
  return assemble(parts, weights);
}

Result<Conv2dNormAct> Conv2dNormAct::assemble(const Parts& parts,
                                              const Conv2dNormActParams& weights) {
  auto conv = Conv2d::create(parts.conv, weights.conv);
  if (!conv) return conv.error();
  std::optional<Conv2d> pointwise;
  // Batch normalisation is sized by the output channels of whichever convolution runs last.
  size_t channels = parts.conv.out_channels;
  if (parts.pointwise) {
    if (!weights.pointwise) {
      return Error{
          "Conv2dNormAct is configured with a separable layer but no weights were provided"};
    }
    auto built = Conv2d::create(*parts.pointwise, *weights.pointwise);
    if (!built) return built.error();
    pointwise = std::move(*built);
    channels = parts.pointwise->out_channels;
  }
  std::optional<BatchNorm2d> norm;
  if (parts.norm) {
    if (!weights.norm) {
      return Error{"Conv2dNormAct is configured with a norm layer but no weights were provided"};
    }
    auto built = BatchNorm2d::create(*weights.norm, channels);
    if (!built) return built.error();
    norm = std::move(*built);
  }
  return Conv2dNormAct(parts.padding, std::move(*conv), std::move(pointwise), std::move(norm),
                       parts.activation);
}

Conv2dNormAct::Conv2dNormAct(Padding padding, Conv2d conv, std::optional<Conv2d> pointwise,
                             std::optional<BatchNorm2d> norm, std::optional<Activation> activation)
    : padding_(padding),
      conv_(std::move(conv)),
      pointwise_(std::move(pointwise)),
      norm_(std::move(norm)),
      activation_(activation) {}

Tensor Conv2dNormAct::forward(Tensor input, Arena arena) const {
  const size_t ndim = input.ndim();
  OXA_INVARIANT(ndim == 3 || ndim == 4, "Conv2D only works for 3D and 4D inputs");
  // Batch normalisation reads [N, C, T, F]; a rank-3 input is that with N = 1.
  Tensor x = with_rank(std::move(input), 4);
  // An explicit padded copy is made only for an uneven frequency split or for time padding.
  if (padding_.any()) {
    x = pad(x, {padding_.f_left, padding_.f_right, padding_.t_top, padding_.t_bottom}, arena);
  }
  // Each stage consumes its input by move, so x holds only the latest result.
  x = conv_.forward(std::move(x), arena);
  if (pointwise_) x = pointwise_->forward(std::move(x), arena);
  if (norm_) x = norm_->forward(std::move(x), arena);
  // The activation runs in place on the last result and takes no arena block.
  if (activation_) apply_activation(x, *activation_);
  // A rank-3 input gets rank 3 back, with the batch axis of size 1 removed.
  return with_rank(std::move(x), ndim);
}

}  // namespace oxa::morvak
