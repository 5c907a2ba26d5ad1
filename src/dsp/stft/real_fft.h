#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "base/result.h"
#include "dsp/stft/bluestein_fft.h"
#include "dsp/stft/fftw_plan.h"

namespace oxa::dsp {

// The unnormalised real DFT of one length N, planned once at create:
//   forward: X[k] = sum_n x[n] e^(-2 pi i k n / N), k = 0 .. N/2;
//   inverse: y[n] = sum over the Hermitian spectrum whose lower half is given,
// so inverse(forward(x)) = N x. The inverse ignores the imaginary parts of
// bin 0 and, for even N, of bin N/2. Arrays come from AlignedVector. Forward
// and inverse neither allocate nor lock; one thread at a time.
class RealFft {
 public:
  // Fails for a size of 0 or above 2^24.
  static Result<RealFft> create(size_t size);

  size_t size() const { return size_; }
  size_t num_bins() const { return size_ / 2 + 1; }

  // input: size samples; output: num_bins bins.
  void forward(std::span<const float> input, std::span<Complex> output);
  // input: num_bins bins, overwritten; output: size samples.
  void inverse(std::span<Complex> input, std::span<float> output);

 private:
  RealFft() = default;

  size_t size_ = 0;
  // FFTW's own real transforms, for the lengths it runs without allocating.
  FftwPlan forward_;
  FftwPlan inverse_;
  // Every other length.
  std::optional<BluesteinFft> bluestein_;
};

}  // namespace oxa::dsp
