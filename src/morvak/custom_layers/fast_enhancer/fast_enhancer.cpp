/*
 * Checks FastEnhancer records and runs one step per window. create validates the hyperparameters
 * first, then builds the encoder, RNNFormer, decoder and output block, stopping at the first
 * failure. step slices the frames to encode out of the window. It then runs the encoder, passes
 * the deepest level to the RNNFormer and hands the result to the decoder with the encoder's skips.
 * The output block's channels become one complex filter per bin, which is applied to the window's
 * lower bins. The result is written into a spectrum allocated first on the stack. The RNNFormer
 * state lives in the persistent arena until reset_state.
 */
#include "morvak/custom_layers/fast_enhancer/fast_enhancer.h"

#include <array>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/common/complex_spectrogram_filter.h"
#include "morvak/custom_layers/fast_enhancer/build_error.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/reshape.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {
namespace {

using fast_enhancer::Decoder;
using fast_enhancer::Encoder;
using fast_enhancer::RnnFormer;

// The record has room for 8 encoder blocks, RNNFormer blocks and decoder layers.
constexpr uint64_t kMaxStored = 8;

std::string text(uint64_t value) { return std::to_string(value); }

Error refuse(const std::string& problem) { return Error{"FastEnhancer " + problem}; }

// The hyperparameters a step relies on beyond the shapes of the weights.
Result<void> check_sizes(const FastEnhancerParams& p) {
  // Example: fft_size 512 gives 256 bins; fft_size 1 gives 0 and is refused.
  const uint64_t bins = p.fft_size / 2;
  if (bins == 0) return refuse("fft_size " + text(p.fft_size) + " leaves no frequency bins");
  if (p.downsample == 0) {
    return refuse("downsample is 0; the input block's frequency stride must be at least 1");
  }
  // The input block strides frequency by downsample and the output block's pixel shuffle
  // multiplies it back, so the bins must divide evenly: 256 bins with downsample 4 run at Fe 64
  // inside.
  if (bins % p.downsample != 0) {
    return refuse("fft_size " + text(p.fft_size) + " / 2 = " + text(bins) +
                  " bins are not divisible by downsample " + text(p.downsample));
  }
  const std::pair<const char*, uint64_t> counts[] = {{"encoder_layers", p.encoder_layers},
                                                     {"decoder_layers", p.decoder_layers},
                                                     {"rnn_blocks", p.rnn_blocks}};
  // Each count indexes an 8-slot array of the record, so a larger one would index past its end.
  for (const auto& [name, count] : counts) {
    if (count > kMaxStored) {
      return refuse(std::string(name) + " " + text(count) + " exceeds the " + text(kMaxStored) +
                    " a record holds");
    }
  }
  if (p.lookahead_layers > p.encoder_layers) {
    return refuse("lookahead_layers " + text(p.lookahead_layers) + " exceeds encoder_layers " +
                  text(p.encoder_layers));
  }
  // The decoder layers and the final merge take one encoder output each,
  // deepest first.
  if (p.decoder_layers > p.encoder_layers) {
    return refuse("decoder_layers " + text(p.decoder_layers) + " and the final merge need " +
                  text(p.decoder_layers + 1) + " encoder outputs, encoder_layers " +
                  text(p.encoder_layers) + " gives " + text(p.encoder_layers + 1));
  }
  if (p.filter_taps == 0) return refuse("filter_taps is 0; the window needs at least one frame");
  // The encoded frame is filter_taps − 1 − lookahead_frames, so this keeps it at 0 or above: 4
  // taps and lookahead_frames 3 give frame 0, while 4 would wrap.
  if (p.lookahead_frames >= p.filter_taps) {
    return refuse("lookahead_frames " + text(p.lookahead_frames) + " reaches past the window of " +
                  "filter_taps " + text(p.filter_taps) + " frames");
  }
  // rnn_hidden is required only when there are RNNFormer blocks.
  if (p.rnn_channels == 0 || p.rnn_freq == 0 || (p.rnn_blocks > 0 && p.rnn_hidden == 0)) {
    return refuse("RNNFormer sizes must be non-zero (rnn_channels " + text(p.rnn_channels) +
                  ", rnn_freq " + text(p.rnn_freq) + ", rnn_hidden " + text(p.rnn_hidden) + ")");
  }
  uint64_t coefficients = 0;
  // filter_taps is bounded first so the doubling cannot wrap before the product with downsample is
  // checked.
  if (p.filter_taps > UINT64_MAX / 2 ||
      __builtin_mul_overflow(2 * p.filter_taps, p.downsample, &coefficients)) {
    return refuse("output_block channels 2 x filter_taps " + text(p.filter_taps) +
                  " x downsample " + text(p.downsample) + " overflow");
  }
  return {};
}

Result<Conv2dNormActPixelShuffle> output_block(const FastEnhancerParams& p) {
  // The output block mirrors the input block: the same kernel width, 2 · filter_taps channels for
  // the real and imaginary parts of each tap, upscaling by downsample back to F' bins, and no
  // activation.
  const Conv2dNormActPixelShuffleConfig config{.kernel_t = 1,
                                               .kernel_f = p.input_kernel_f,
                                               .in_channels = p.channels,
                                               .out_channels = 2 * p.filter_taps,
                                               .upscale = p.downsample,
                                               .activation = std::nullopt};
  return fast_enhancer::in_field(Conv2dNormActPixelShuffle::create(config, p.output_block),
                                 "output_block",
                                 {{"channels", p.channels},
                                  {"input_kernel_f", p.input_kernel_f},
                                  {"filter_taps", p.filter_taps},
                                  {"downsample", p.downsample}});
}

}  // namespace

Result<std::unique_ptr<FastEnhancer>> FastEnhancer::create(const FastEnhancerParams& params) {
  OXA_TRY(check_sizes(params));
  auto encoder = Encoder::create(params);
  if (!encoder) return encoder.error();
  auto rnn_former = RnnFormer::create(params);
  if (!rnn_former) return rnn_former.error();
  auto decoder = Decoder::create(params);
  if (!decoder) return decoder.error();
  auto output = output_block(params);
  if (!output) return output.error();
  // Example: filter_taps 4 and lookahead_frames 1 give encoded_frame 2, so with look-ahead the
  // encoder reads window frames 2 and 3.
  return std::unique_ptr<FastEnhancer>(new FastEnhancer(
      std::move(*encoder), std::move(*rnn_former), std::move(*decoder), std::move(*output),
      params.fft_size / 2, params.filter_taps, params.filter_taps - 1 - params.lookahead_frames));
}

FastEnhancer::FastEnhancer(Encoder encoder, RnnFormer rnn_former, Decoder decoder,
                           Conv2dNormActPixelShuffle output_block, size_t bins, size_t taps,
                           size_t encoded_frame)
    : encoder_(std::move(encoder)),
      rnn_former_(std::move(rnn_former)),
      decoder_(std::move(decoder)),
      output_block_(std::move(output_block)),
      bins_(bins),
      taps_(taps),
      encoded_frame_(encoded_frame) {}

NetworkOutput FastEnhancer::step(Arenas& arenas, const Tensor& window) {
  OXA_INVARIANT(window.ndim() == 4 && window.size(0) == 1 && window.size(1) == 2 &&
                    window.size(2) == bins_ + 1 && window.size(3) == taps_,
                "FastEnhancer expects a window [1, 2, %zu, %zu]", bins_ + 1, taps_);
  const Arena arena = arenas.stack;
  // First, so that it lies under every intermediate and nothing else is left
  // on the stack once they are gone.
  Tensor spectrum = Tensor::empty_in(arena, Shape{1, 2, bins_ + 1, 1});
  // Swaps the frequency and time axes in a view: the window's [1, 2, F' + 1, K] is read as [1, 2,
  // K, F' + 1].
  constexpr std::array<size_t, 4> kSwapLastTwo{0, 1, 3, 2};
  const auto bins = static_cast<int64_t>(bins_);
  // Drops the top bin F', which gets no filter, leaving a [1, 2, F', K] view.
  const Tensor x = slice(window, {{}, {}, {0, bins}, {}});

  // The encoder encodes the frame lookahead_frames before the newest one, and
  // reads the frames after it when it looks ahead.
  const auto first = static_cast<int64_t>(encoded_frame_);
  const auto count = static_cast<int64_t>(encoder_.input_frames());
  // Example: encoded_frame 2 with input_frames 2 takes frames 2 … 3, giving [1, 2, 2, F'] in the
  // encoder's time-by-frequency layout.
  const Tensor frames = slice(permute_view(x, kSwapLastTwo), {{}, {}, {first, first + count}, {}});
  const fast_enhancer::EncoderOutputs skips = encoder_.forward(frames, arena);
  // The RNNFormer sees frame 0 of the deepest level only; its recurrent state is carved from
  // arenas.persistent.
  Tensor y = rnn_former_.forward(skips.first_frame(skips.count() - 1), arena, arenas.persistent);
  // The decoder writes the features between layers back into y, which is moved in and returned as
  // the final merge.
  y = decoder_.forward(std::move(y), skips, arena);

  // The shuffled coefficients [1, 2K, 1, F'] hold part · K + tap in their
  // channels (part 0 real, 1 imaginary): [1, 2, K, F'], read as [1, 2, F', K].
  Tensor coefficients = reshape(output_block_.forward(std::move(y), arena),
                                {1, 2, static_cast<int64_t>(taps_), bins});
  const Tensor filtered =
      complex_spectrogram_filter(permute_view(coefficients, kSwapLastTwo), x.view(), arena);
  Tensor low = slice(spectrum, {{}, {}, {0, bins}, {}});
  // Writes the F' filtered bins into the spectrum allocated first, so it is left at the bottom of
  // the stack.
  copy_into(low, filtered);
  // The top bin is set to zero for both parts because no filter is predicted for it.
  spectrum.mut_at(0, 0, bins_, 0) = 0.0f;
  spectrum.mut_at(0, 1, bins_, 0) = 0.0f;
  return NetworkOutput{std::move(spectrum), std::nullopt};
}

// Only the RNNFormer holds state across steps; the encoder, decoder and output block keep none.
void FastEnhancer::reset_state() { rnn_former_.reset_state(); }

}  // namespace oxa::morvak
