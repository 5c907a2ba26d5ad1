/*
 * Applies inference-time batch normalisation from stored statistics. create checks that each of
 * the four per-channel vectors holds `channels` values and keeps views of them. forward folds the
 * four vectors into one scale and one shift per channel and applies them to every plane of that
 * channel. The input is first copied into the arena unless it is writable, contiguous and not
 * borrowed.
 */
#include "morvak/layers/batch_norm_2d.h"

#include <cmath>
#include <utility>

#include "base/invariant.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/vector_math/vector_math.h"

namespace oxa::morvak {
namespace {

// Reads value i of a per-channel vector through its last-axis stride, since the vectors are kept
// as rank-4 views.
float element(const Tensor& vector, size_t i) { return vector.data()[i * vector.strides()[3]]; }

}  // namespace

Result<BatchNorm2d> BatchNorm2d::create(const BatchNorm2dParams& weights, size_t channels) {
  OXA_TRY(check_weight_vector(weights.weight, channels, "BatchNorm2d weight"));
  OXA_TRY(check_weight_vector(weights.bias, channels, "BatchNorm2d bias"));
  OXA_TRY(check_weight_vector(weights.running_mean, channels, "BatchNorm2d running_mean"));
  OXA_TRY(check_weight_vector(weights.running_var, channels, "BatchNorm2d running_var"));
  return BatchNorm2d(weights.weight.view(), weights.bias.view(), weights.running_mean.view(),
                     weights.running_var.view(), channels);
}

BatchNorm2d::BatchNorm2d(Tensor weight, Tensor bias, Tensor running_mean, Tensor running_var,
                         size_t channels)
    : weight_(std::move(weight)),
      bias_(std::move(bias)),
      running_mean_(std::move(running_mean)),
      running_var_(std::move(running_var)),
      channels_(channels) {}

Tensor BatchNorm2d::forward(Tensor input, Arena arena) const {
  OXA_INVARIANT(input.ndim() == 4, "BatchNorm2d expects a 4-dimensional input, got %zu",
                input.ndim());
  OXA_INVARIANT(input.size(1) == channels_, "BatchNorm2d expects %zu channels, got %zu", channels_,
                input.size(1));
  // Only a block this call owns may be overwritten; a borrowed input (a
  // window, a weight) is copied first.
  const bool owned = input.storage() != Tensor::Storage::Borrowed;
  if (!(owned && input.writable() && input.is_contiguous())) {
    input = Tensor::contiguous_in(arena, input);
  }
  const size_t samples = input.size(0);
  const size_t plane = input.size(2) * input.size(3);
  input.check_bounds();
  float* data = input.mut_data();
  for (size_t c = 0; c < channels_; ++c) {
    // With scale = γ/√(var+eps) and shift = β − mean·scale, x·scale + shift equals (x −
    // mean)/√(var+eps)·γ + β. For γ 2, var+eps 4, mean 3 and β 1: scale 1, shift −2, so 5 maps to
    // 3.
    const float scale = (1.0f / std::sqrt(element(running_var_, c) + kEps)) * element(weight_, c);
    const float shift = element(bias_, c) - element(running_mean_, c) * scale;
    for (size_t n = 0; n < samples; ++n) {
      // In the contiguous [N, C, H, W] the plane of sample n and channel c starts at (n·C +
      // c)·H·W.
      float* x = data + (n * channels_ + c) * plane;
      scale_shift_in_place(x, plane, scale, shift);
    }
  }
  return input;
}

}  // namespace oxa::morvak
