/*
 * Validates the sizes of a DeepFilterNet record and turns a spectrum window into the network's
 * inputs. create checks every size's range and the ordering of the lookaheads and the input
 * kernel. It also checks band divisibility, the df_bins bound and the band matrix shape, then
 * derives the feature frame range and the spectrum scale. forward scales a contiguous copy of the
 * window and keeps only the feature frames. It returns the scaled window, the ERB features of
 * those frames, and their lowest df_bins bins with time before bin.
 */
#include "morvak/custom_layers/dfn/dfn_features.h"

#include <array>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/custom_layers/dfn/erb_features.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {
namespace {

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

Result<DfnFeatures> DfnFeatures::create(std::string_view network, const DfnCommonParams& p,
                                        const Tensor& band_matrix) {
  const std::string name(network);
  const std::pair<const char*, uint64_t> sizes[] = {{"fft_size", p.fft_size},
                                                    {"hop_size", p.hop_size},
                                                    {"erb_bands", p.erb_bands},
                                                    {"df_bins", p.df_bins},
                                                    {"df_taps", p.df_taps},
                                                    {"input_kernel_t", p.input_kernel_t},
                                                    {"input_kernel_f", p.input_kernel_f},
                                                    {"conv_kernel_t", p.conv_kernel_t},
                                                    {"conv_kernel_f", p.conv_kernel_f},
                                                    {"channels", p.channels}};
  // Sizes are checked in the listed order, and the first out-of-range field's error is returned.
  for (const auto& [field, value] : sizes) OXA_TRY(check_size(network, field, value));
  if (p.filter_lookahead >= p.df_taps) {
    return Error{name + " filter_lookahead " + number(p.filter_lookahead) +
                 " must be below df_taps " + number(p.df_taps)};
  }
  if (p.feature_lookahead > p.filter_lookahead) {
    return Error{name + " feature_lookahead " + number(p.feature_lookahead) +
                 " exceeds filter_lookahead " + number(p.filter_lookahead) +
                 ": the features would reach past the newest frame"};
  }
  // Features end just past the output frame plus feature_lookahead: df_taps 5, filter_lookahead 2
  // and feature_lookahead 1 give 4, one frame past output frame 2. Since feature_lookahead ≤
  // filter_lookahead, feature_end never exceeds df_taps.
  const uint64_t feature_end = p.df_taps - p.filter_lookahead + p.feature_lookahead;
  // This keeps feature_start = feature_end − input_kernel_t non-negative: feature_end 4 with
  // kernel 3 starts at frame 1.
  if (p.input_kernel_t > feature_end) {
    return Error{name + " input_kernel_t " + number(p.input_kernel_t) + " exceeds the " +
                 number(feature_end) + " frames up to the feature window's end (df_taps " +
                 number(p.df_taps) + " - filter_lookahead " + number(p.filter_lookahead) +
                 " + feature_lookahead " + number(p.feature_lookahead) + ")"};
  }
  if (p.erb_bands % 4 != 0) {
    return Error{name + " erb_bands " + number(p.erb_bands) +
                 " is not a multiple of 4: the encoder halves the bands twice"};
  }
  // A real FFT of fft_size samples has fft_size / 2 + 1 bins: 960 gives 481.
  const uint64_t bins = p.fft_size / 2 + 1;
  // df_bins must be even because spec_conv1 halves it and spec_embed's input width is
  // channels·df_bins/2.
  if (p.df_bins % 2 != 0 || p.df_bins > bins) {
    return Error{name + " df_bins " + number(p.df_bins) + " must be even and at most the " +
                 number(bins) + " bins of fft_size " + number(p.fft_size)};
  }
  auto shape = check_weight_shape(band_matrix, {bins, p.erb_bands}, name + " band_matrix");
  if (!shape) {
    return Error{shape.error().message + " (fft_size " + number(p.fft_size) + ", erb_bands " +
                 number(p.erb_bands) + ")"};
  }
  const float fft = static_cast<float>(p.fft_size);
  // hop 480 and fft 960 give 2·480 / 960² ≈ 0.00104; DeepFilterNet::step divides its output by the
  // same value.
  const float scale = 2.0f * static_cast<float>(p.hop_size) / (fft * fft);
  return DfnFeatures(band_matrix.view(), bins, p.df_taps, p.df_bins, feature_end - p.input_kernel_t,
                     feature_end, scale);
}

DfnFeatures::DfnFeatures(Tensor band_matrix, size_t bins, size_t frames, size_t df_bins,
                         size_t feature_start, size_t feature_end, float spectrum_scale)
    : band_matrix_(std::move(band_matrix)),
      bins_(bins),
      frames_(frames),
      df_bins_(df_bins),
      feature_start_(feature_start),
      feature_end_(feature_end),
      spectrum_scale_(spectrum_scale) {}

DfnFeatures::Output DfnFeatures::forward(const Tensor& window, Arena arena) const {
  OXA_INVARIANT(window.ndim() == 4 && window.size(0) == 1 && window.size(1) == 2 &&
                    window.size(2) == bins_ && window.size(3) == frames_,
                "DeepFilterNet expects a window [1, 2, %zu, %zu]", bins_, frames_);
  // Scaling a contiguous copy leaves the caller's window untouched and gives the filter a scaled
  // window to read.
  Tensor scaled = Tensor::contiguous_in(arena, window);
  mul_scalar(scaled, spectrum_scale_);
  // Only frames [feature_start, feature_end) feed the encoder, input_kernel_t of them.
  const Tensor frames = slice(
      scaled,
      {{}, {}, {}, {static_cast<int64_t>(feature_start_), static_cast<int64_t>(feature_end_)}});
  Tensor erb = erb_features(frames, band_matrix_, arena);
  // Swapping the last two axes turns [1, 2, df_bins, Tf] into the encoder's [1, 2, Tf, df_bins].
  static constexpr std::array<size_t, 4> kTimeBeforeBin{0, 1, 3, 2};
  Tensor spec = permute(slice(frames, {{}, {}, {0, static_cast<int64_t>(df_bins_)}, {}}),
                        kTimeBeforeBin, arena);
  return Output{std::move(scaled), std::move(erb), std::move(spec)};
}

}  // namespace oxa::morvak
