/*
 * Builds and runs the FastEnhancer decoder. create turns each stored decoder layer and the final
 * merge into blocks checked against the record's sizes. forward walks the layers from the deepest
 * encoder output upward, joining the running features with one skip per layer, merging and
 * refining them, and ends with the final merge on the next shallower skip.
 */
#include "morvak/custom_layers/fast_enhancer/decoder.h"

#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/fast_enhancer/build_error.h"
#include "morvak/tensor/ops/concat.h"
#include "morvak/tensor/ops/copy.h"

namespace oxa::morvak::fast_enhancer {
namespace {

// Every decoder block outputs p.channels with padding in time and frequency and normalisation;
// only the kernel width and input channels differ between merge and refine.
Conv2dNormActConfig block(size_t kernel_f, size_t in_channels, const FastEnhancerParams& p) {
  return Conv2dNormActConfig{.kernel_f = kernel_f,
                             .in_channels = in_channels,
                             .out_channels = p.channels,
                             .activation = p.activation,
                             .freq_pad = true,
                             .time_pad = true,
                             .norm = true};
}

// [y, skip] along channels, merged.
Tensor merged(const Conv2dNormAct& merge, const Tensor& y, const Tensor& skip, Arena arena) {
  // The concat along channels gives 2C, which is why merge blocks are built with 2 · channels
  // inputs.
  return merge.forward(concat(y, skip, 1, arena), arena);
}

}  // namespace

Result<Decoder> Decoder::create(const FastEnhancerParams& p) {
  const Size channels{"channels", p.channels};
  const Size kernel_f{"decoder_kernel_f", p.decoder_kernel_f};
  std::vector<DecoderLayer> layers;
  layers.reserve(p.decoder_layers);
  for (size_t j = 0; j < p.decoder_layers; ++j) {
    // Layers are read in order 0 … decoder_layers − 1, and the first missing one fails the whole
    // build.
    if (!p.decoder_blocks[j]) return Error{"Item should exist"};
    const DecoderLayerParams& weights = *p.decoder_blocks[j];
    auto merge = in_field(Conv2dNormAct::create(block(1, 2 * p.channels, p), weights.merge),
                          indexed("decoder_blocks", j, "merge"), {channels});
    if (!merge) return merge.error();
    auto refine =
        in_field(Conv2dNormAct::create(block(p.decoder_kernel_f, p.channels, p), weights.refine),
                 indexed("decoder_blocks", j, "refine"), {channels, kernel_f});
    if (!refine) return refine.error();
    layers.push_back(DecoderLayer{std::move(*merge), std::move(*refine)});
  }
  auto final_merge = in_field(Conv2dNormAct::create(block(1, 2 * p.channels, p), p.final_merge),
                              "final_merge", {channels});
  if (!final_merge) return final_merge.error();
  return Decoder(std::move(layers), std::move(*final_merge));
}

Decoder::Decoder(std::vector<DecoderLayer> layers, Conv2dNormAct final_merge)
    : layers_(std::move(layers)), final_merge_(std::move(final_merge)) {}

Tensor Decoder::forward(Tensor y, const EncoderOutputs& skips, Arena arena) const {
  // The final merge takes one skip beyond the layers' own, so there must be more skips than
  // layers.
  OXA_INVARIANT(skips.count() > layers_.size(), "Encoder output should exist");
  // Worked example: 4 encoder outputs (deepest 3) and 2 layers give skips 3 and 2 to the layers
  // and skip 1 to the final merge.
  const size_t deepest = skips.count() - 1;
  // Each layer's result is copied back into y, so that every layer gives back
  // all of its scratch and the stack's slots do not run out however many
  // layers there are.
  for (size_t j = 0; j < layers_.size(); ++j) {
    const DecoderLayer& layer = layers_[j];
    const Tensor refined =
        layer.refine.forward(merged(layer.merge, y, skips.first_frame(deepest - j), arena), arena);
    // y keeps its [1, C, 1, Fe] shape across layers because refine outputs C channels at the same
    // frequency width.
    copy_into(y, refined);
  }
  return merged(final_merge_, y, skips.first_frame(deepest - layers_.size()), arena);
}

}  // namespace oxa::morvak::fast_enhancer
