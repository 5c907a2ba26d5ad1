#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The input side both DeepFilterNet networks share. The window [1, 2, F,
// df_taps] is scaled by spectrum_scale = 2 · hop_size / fft_size², the level
// the networks were trained at, and the encoder's features come from the
// input_kernel_t frames before feature_end = df_taps − filter_lookahead +
// feature_lookahead. Holds a view of band_matrix.
class DfnFeatures {
 public:
  struct Output {
    Tensor scaled;  // [1, 2, F, df_taps]: the window times spectrum_scale
    Tensor erb;     // [1, 1, input_kernel_t, erb_bands]: ERB features of the feature frames
    Tensor spec;    // [1, 2, input_kernel_t, df_bins]: their lowest df_bins bins, time before bin
  };

  // Refuses, naming `network` and the record's fields, sizes outside 1 …
  // kMaxDfnSize, a feature window outside the df_taps frames, filter_lookahead
  // not below df_taps, erb_bands not a multiple of 4, df_bins odd or above F,
  // and a band_matrix that is not [F, erb_bands].
  static Result<DfnFeatures> create(std::string_view network, const DfnCommonParams& params,
                                    const Tensor& band_matrix);

  // All three outputs come from `arena`, in the order listed. The window must
  // be [1, 2, F, df_taps] (any strides).
  Output forward(const Tensor& window, Arena arena) const;

  size_t bins() const { return bins_; }  // F = fft_size / 2 + 1
  size_t df_bins() const { return df_bins_; }
  float spectrum_scale() const { return spectrum_scale_; }

 private:
  DfnFeatures(Tensor band_matrix, size_t bins, size_t frames, size_t df_bins, size_t feature_start,
              size_t feature_end, float spectrum_scale);

  Tensor band_matrix_;
  size_t bins_;
  size_t frames_;
  size_t df_bins_;
  size_t feature_start_;
  size_t feature_end_;
  float spectrum_scale_;
};

}  // namespace oxa::morvak
