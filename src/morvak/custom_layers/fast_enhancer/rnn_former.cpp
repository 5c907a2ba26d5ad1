#include "morvak/custom_layers/fast_enhancer/rnn_former.h"

#include <array>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/fast_enhancer/build_error.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak::fast_enhancer {
namespace {

// A 1 × 1 block of the bottleneck: batch-normalised, no activation.
Conv2dNormActConfig pointwise(size_t in_channels, size_t out_channels) {
  return Conv2dNormActConfig{.in_channels = in_channels,
                             .out_channels = out_channels,
                             .activation = std::nullopt,
                             .freq_pad = true,
                             .time_pad = true,
                             .norm = true};
}

// One frame [1, C, 1, X] as the matrix C × X it is, through its strides.
Tensor channel_rows(const Tensor& t) {
  const Strides& s = t.strides();
  return t.view().with_layout(Shape{t.size(1), t.size(3)}, Strides{{0, 0, s[1], s[3]}});
}

// A matrix C × X as the frame [1, C, 1, X]; both are contiguous.
Tensor as_frame(Tensor matrix) {
  const Shape frame{1, matrix.size(0), 1, matrix.size(1)};
  return std::move(matrix).with_layout(frame, Strides::contiguous(frame));
}

}  // namespace

Result<RnnFormer> RnnFormer::create(const FastEnhancerParams& p) {
  const size_t bins = p.fft_size / 2 / p.downsample;
  const Size fft_size{"fft_size", p.fft_size};
  const Size downsample{"downsample", p.downsample};
  const Size channels{"channels", p.channels};
  const Size rnn_channels{"rnn_channels", p.rnn_channels};
  const Size rnn_freq{"rnn_freq", p.rnn_freq};
  auto freq_in = in_field(Linear::create(p.freq_in, bins, p.rnn_freq), "freq_in",
                          {fft_size, downsample, rnn_freq});
  if (!freq_in) return freq_in.error();
  auto rnn_in = in_field(Conv2dNormAct::create(pointwise(p.channels, p.rnn_channels), p.rnn_in),
                         "rnn_in", {channels, rnn_channels});
  if (!rnn_in) return rnn_in.error();
  std::vector<RnnFormerBlock> blocks;
  blocks.reserve(p.rnn_blocks);
  const RnnFormerSizes sizes{p.rnn_channels, p.rnn_freq, p.rnn_hidden};
  for (size_t i = 0; i < p.rnn_blocks; ++i) {
    if (!p.rnn_layers[i]) return Error{"Item should exist"};
    auto block = RnnFormerBlock::create(*p.rnn_layers[i], sizes, indexed("rnn_layers", i));
    if (!block) return block.error();
    blocks.push_back(std::move(*block));
  }
  auto rnn_out = in_field(Conv2dNormAct::create(pointwise(p.rnn_channels, p.channels), p.rnn_out),
                          "rnn_out", {rnn_channels, channels});
  if (!rnn_out) return rnn_out.error();
  auto freq_out = in_field(Linear::create(p.freq_out, p.rnn_freq, bins), "freq_out",
                           {rnn_freq, fft_size, downsample});
  if (!freq_out) return freq_out.error();
  return RnnFormer(std::move(*freq_in), std::move(*rnn_in), std::move(blocks), std::move(*rnn_out),
                   std::move(*freq_out), p.channels);
}

RnnFormer::RnnFormer(Linear freq_in, Conv2dNormAct rnn_in, std::vector<RnnFormerBlock> blocks,
                     Conv2dNormAct rnn_out, Linear freq_out, size_t channels)
    : freq_in_(std::move(freq_in)),
      rnn_in_(std::move(rnn_in)),
      blocks_(std::move(blocks)),
      rnn_out_(std::move(rnn_out)),
      freq_out_(std::move(freq_out)),
      channels_(channels) {}

Tensor RnnFormer::forward(const Tensor& r, Arena arena, PersistentArena& persistent) {
  OXA_INVARIANT(r.ndim() == 4 && r.size(0) == 1 && r.size(1) == channels_ && r.size(2) == 1,
                "RNNFormer expects one frame of %zu channels", channels_);
  // With a single frame, [1, C, 1, X] and [1, 1, C, X] are the same matrix,
  // so the permutations around the frequency projections move no data.
  const Tensor narrowed =
      rnn_in_.forward(as_frame(freq_in_.forward(channel_rows(r), arena)), arena);
  // The blocks run on [1, 1, P, L]. Each result is copied back into the
  // blocks' input, so that every block gives back all of its scratch and the
  // stack's slots do not run out however many blocks there are.
  constexpr std::array<size_t, 4> kToBlocks{0, 2, 3, 1};
  constexpr std::array<size_t, 4> kFromBlocks{0, 3, 1, 2};
  Tensor x = Tensor::contiguous_in(arena, permute_view(narrowed, kToBlocks));
  for (RnnFormerBlock& block : blocks_) {
    const Tensor y = block.forward(x, arena, persistent);
    copy_into(x, y);
  }
  const Tensor widened = rnn_out_.forward(permute_view(x, kFromBlocks), arena);
  Tensor y = as_frame(freq_out_.forward(channel_rows(widened), arena));
  add_assign(y, r);
  return y;
}

void RnnFormer::reset_state() {
  for (RnnFormerBlock& block : blocks_) block.reset_state();
}

}  // namespace oxa::morvak::fast_enhancer
