#include "dsp/stft/bluestein_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace oxa::dsp {
namespace {

// The smallest power of two >= n: FFTW's fastest complex lengths, and ones
// it runs on fixed kernels alone.
size_t power_of_two_at_least(size_t n) {
  size_t length = 1;
  while (length < n) length *= 2;
  return length;
}

// The textbook product; operator* adds a NaN recovery branch that keeps the
// loops from vectorising.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

Result<BluesteinFft> BluesteinFft::create(size_t size) {
  const size_t length = power_of_two_at_least(2 * size - 1);
  BluesteinFft fft;
  fft.size_ = size;
  fft.chirp_.resize(size);
  fft.kernel_.resize(length);
  fft.time_.resize(length);
  fft.freq_.resize(length);
  const int n = static_cast<int>(length);
  fft.forward_ = plan_complex(n, fft.time_.data(), fft.freq_.data(), false);
  fft.backward_ = plan_complex(n, fft.freq_.data(), fft.time_.data(), true);
  if (!fft.forward_ || !fft.backward_) {
    return Error{"cannot plan an FFT of " + std::to_string(length) + " points"};
  }

  // n^2 mod 2N keeps the angle exact for large n.
  for (size_t i = 0; i < size; ++i) {
    const double angle =
        -std::numbers::pi * static_cast<double>(i * i % (2 * size)) / static_cast<double>(size);
    fft.chirp_[i] =
        Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
  }
  // The conjugate chirp at lags -(N-1) .. N-1, laid out circularly.
  fft.time_[0] = std::conj(fft.chirp_[0]);
  for (size_t i = 1; i < size; ++i) {
    fft.time_[i] = fft.time_[length - i] = std::conj(fft.chirp_[i]);
  }
  execute(fft.forward_, fft.time_.data(), fft.freq_.data());
  const float scale = 1.0f / static_cast<float>(length);
  for (size_t k = 0; k < length; ++k) fft.kernel_[k] = fft.freq_[k] * scale;
  return fft;
}

void BluesteinFft::convolve() {
  execute(forward_, time_.data(), freq_.data());
  for (size_t k = 0; k < freq_.size(); ++k) freq_[k] = times(freq_[k], kernel_[k]);
  execute(backward_, freq_.data(), time_.data());
}

void BluesteinFft::forward(std::span<const float> input, std::span<Complex> output) {
  for (size_t i = 0; i < size_; ++i) time_[i] = input[i] * chirp_[i];
  std::fill(time_.begin() + size_, time_.end(), Complex());
  convolve();
  for (size_t k = 0; k < output.size(); ++k) output[k] = times(chirp_[k], time_[k]);
}

void BluesteinFft::inverse(std::span<const Complex> input, std::span<float> output) {
  // A real result is the real part of the forward DFT of the conjugated
  // spectrum; the upper half of that spectrum mirrors the lower one.
  const size_t bins = input.size();
  for (size_t k = 0; k < bins; ++k) time_[k] = times(std::conj(input[k]), chirp_[k]);
  for (size_t k = bins; k < size_; ++k) time_[k] = times(input[size_ - k], chirp_[k]);
  // Rounding would leak the imaginary parts of the real bins into the result.
  time_[0] = input[0].real() * chirp_[0];
  if (size_ % 2 == 0) time_[size_ / 2] = input[size_ / 2].real() * chirp_[size_ / 2];
  std::fill(time_.begin() + size_, time_.end(), Complex());
  convolve();
  for (size_t i = 0; i < size_; ++i) output[i] = times(chirp_[i], time_[i]).real();
}

}  // namespace oxa::dsp
