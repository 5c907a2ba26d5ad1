#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"
#include "dsp/stft/aligned_vector.h"
#include "dsp/stft/fftw_plan.h"

namespace oxa::dsp {

// The real DFT of any length N as a chirp-z convolution, carried out by
// complex FFTs of a power-of-two length L >= 2N - 1. Costs a few times a
// direct transform, but FFTW runs power-of-two complex transforms without
// allocating, which its own real transforms of odd or large-prime lengths do
// not.
// Same contract as RealFft; nothing after create allocates.
class BluesteinFft {
 public:
  static Result<BluesteinFft> create(size_t size);

  void forward(std::span<const float> input, std::span<Complex> output);
  void inverse(std::span<const Complex> input, std::span<float> output);

 private:
  BluesteinFft() = default;
  // time_ := time_ circularly convolved with the conjugate chirp.
  void convolve();

  size_t size_ = 0;
  AlignedVector<Complex> chirp_;   // e^(-i pi n^2 / N), n < N
  AlignedVector<Complex> kernel_;  // spectrum of the conjugate chirp, divided by L
  AlignedVector<Complex> time_;    // L points
  AlignedVector<Complex> freq_;    // L points
  FftwPlan forward_;
  FftwPlan backward_;
};

}  // namespace oxa::dsp
