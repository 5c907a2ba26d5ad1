#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "dsp/stft/aligned_vector.h"
#include "dsp/stft/real_fft.h"

namespace oxa::dsp {

// Short-time Fourier analysis and synthesis of one mono stream: each hop of
// hop_size samples gives the spectrum of the last fft_size samples under a
// periodic Hann window, and each spectrum gives back hop_size samples by
// weighted overlap-add. Synthesis of unmodified spectra returns the input
// delayed by fft_size - hop_size samples. Create allocates; forward, inverse
// and reset neither allocate nor lock. One thread at a time.
class Stft {
 public:
  // Fails with "hop_size must be in (0, fft_size]" for any other hop.
  static Result<Stft> create(size_t fft_size, size_t hop_size);

  size_t fft_size() const { return fft_size_; }
  size_t hop_size() const { return hop_size_; }
  size_t freq_bins() const { return fft_size_ / 2 + 1; }

  // Takes hop_size new samples; returns the spectrum of freq_bins bins of
  // the current frame, valid until the next call.
  std::span<const Complex> forward(std::span<const float> input);
  // Synthesises the frame of a spectrum of freq_bins bins and writes the
  // hop_size samples it completes.
  void inverse(std::span<const Complex> spectrum, std::span<float> output);
  // Back to silence: zero frame and overlap.
  void reset();

 private:
  Stft(size_t fft_size, size_t hop_size, RealFft fft);

  size_t fft_size_;
  size_t hop_size_;
  RealFft fft_;
  std::vector<float> analysis_window_;
  // Hann squared normalised per hop phase, with the 1/N of the inverse folded
  // in; zero where no window overlaps.
  std::vector<float> synthesis_window_;
  std::vector<float> frame_;     // the last fft_size input samples, oldest first
  std::vector<float> overlap_;   // synthesis tail still to be added
  AlignedVector<float> signal_;  // windowed frame going in, synthesised frame coming out
  AlignedVector<Complex> spectrum_;
  AlignedVector<Complex> inverse_input_;
};

}  // namespace oxa::dsp
