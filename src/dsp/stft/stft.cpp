/*
 * Implements the Stft. forward slides the newest hop into a frame of fft_size samples, applies the
 * analysis Hann window and transforms the frame. inverse transforms back, applies a synthesis
 * window and adds the saved tail of earlier frames. The synthesis window is derived once from the
 * analysis window and the hop, so that unmodified spectra sum back to the input. The two
 * directions keep separate state, frame_ and overlap_, and share only the signal_ scratch buffer.
 */
#include "dsp/stft/stft.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"

namespace oxa::dsp {
namespace {

// Periodic Hann, evaluated in single precision.
std::vector<float> hann(size_t size) {
  // The periodic formula gives 0 at i = 0, so a one-point window would zero every frame.
  if (size == 1) return {1.0f};
  std::vector<float> window(size);
  for (size_t i = 0; i < size; ++i) {
    window[i] =
        0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / static_cast<float>(size));
  }
  return window;
}

std::vector<float> synthesis_for(const std::vector<float>& window, size_t hop_size) {
  std::vector<float> norm(hop_size, 0.0f);
  // norm[p] sums the squared window over every tap at hop phase p, which is the gain that
  // overlap-add of analysis times synthesis has at that phase. Example, N = 4, hop 2: the window
  // is 0, 0.5, 1, 0.5, norm is {1, 0.5}, and the synthesis window becomes 0, 0.25, 0.25, 0.25.
  for (size_t k = 0; k < window.size(); ++k) norm[k % hop_size] += window[k] * window[k];
  const float size = static_cast<float>(window.size());
  std::vector<float> synthesis(window.size(), 0.0f);
  for (size_t i = 0; i < window.size(); ++i) {
    const float n = norm[i % hop_size];
    if (n > 1e-10f) synthesis[i] = window[i] / n / size;
  }
  return synthesis;
}

}  // namespace

Result<Stft> Stft::create(size_t fft_size, size_t hop_size) {
  if (hop_size == 0 || hop_size > fft_size) return Error{"hop_size must be in (0, fft_size]"};
  auto fft = RealFft::create(fft_size);
  if (!fft) return fft.error();
  return Stft(fft_size, hop_size, std::move(*fft));
}

Stft::Stft(size_t fft_size, size_t hop_size, RealFft fft)
    : fft_size_(fft_size),
      hop_size_(hop_size),
      fft_(std::move(fft)),
      analysis_window_(hann(fft_size)),
      synthesis_window_(synthesis_for(analysis_window_, hop_size)),
      frame_(fft_size),
      overlap_(fft_size - hop_size),
      signal_(fft_size),
      spectrum_(freq_bins()),
      inverse_input_(freq_bins()) {}

std::span<const Complex> Stft::forward(std::span<const float> input) {
  OXA_INVARIANT(input.size() == hop_size_, "input must be exactly hop_size (%zu)", hop_size_);
  std::copy(frame_.begin() + hop_size_, frame_.end(), frame_.begin());
  std::copy(input.begin(), input.end(), frame_.end() - hop_size_);
  for (size_t i = 0; i < fft_size_; ++i) signal_[i] = frame_[i] * analysis_window_[i];
  fft_.forward(signal_, spectrum_);
  return spectrum_;
}

void Stft::inverse(std::span<const Complex> spectrum, std::span<float> output) {
  OXA_INVARIANT(spectrum.size() == freq_bins(), "input must be exactly freq_bins (%zu)",
                freq_bins());
  OXA_INVARIANT(output.size() == hop_size_, "output must be exactly hop_size (%zu)", hop_size_);
  std::copy(spectrum.begin(), spectrum.end(), inverse_input_.begin());
  // Only bin 0, and the Nyquist bin of an even size, are real in a real
  // signal's spectrum; for an odd size the last bin is an ordinary one.
  inverse_input_.front().imag(0.0f);
  if (fft_size_ % 2 == 0) inverse_input_.back().imag(0.0f);
  fft_.inverse(inverse_input_, signal_);

  for (size_t i = 0; i < fft_size_; ++i) signal_[i] *= synthesis_window_[i];
  // The first hop_size samples of the sum are now complete; the remaining fft_size - hop_size
  // carry over to the next call.
  for (size_t i = 0; i < overlap_.size(); ++i) signal_[i] += overlap_[i];
  std::copy_n(signal_.begin(), hop_size_, output.begin());
  std::copy(signal_.begin() + hop_size_, signal_.end(), overlap_.begin());
}

void Stft::reset() {
  std::fill(frame_.begin(), frame_.end(), 0.0f);
  std::fill(overlap_.begin(), overlap_.end(), 0.0f);
}

}  // namespace oxa::dsp
