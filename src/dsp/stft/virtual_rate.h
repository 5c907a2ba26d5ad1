#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "dsp/stft/stft.h"

namespace oxa::dsp {

// Runs the Stft at the stream's rate with sizes scaled so that a bin and a hop
// span the same frequency width and time as at the network's native rate,
// and maps the result onto the network's spectrum_size bins, index for
// index. Below the native rate the network's upper bins are zero; above it
// the stream's bins beyond the network's band are dropped, so the synthesised
// signal is band-limited to that band. At the native rate it is transparent.
// Create allocates; forward, inverse and reset neither allocate nor lock.
class VirtualRateStft {
 public:
  // Fails with "sample rates must be > 0", with "hop_size must be in
  // (0, fft_size]" when the native or the scaled hop is out of range, or
  // when the scaled sizes are beyond what can be transformed.
  static Result<VirtualRateStft> create(size_t fft_size, size_t hop_size, uint32_t stream_rate,
                                        uint32_t native_rate);

  // E: samples per hop at the stream rate.
  size_t stream_hop() const { return stft_.hop_size(); }
  // w: transform size at the stream rate.
  size_t virtual_fft_size() const { return stft_.fft_size(); }
  // M: bins of the network's spectrum, fft_size / 2 + 1.
  size_t spectrum_size() const { return spectrum_size_; }

  // input: stream_hop samples; spectrum: spectrum_size bins.
  void forward(std::span<const float> input, std::span<Complex> spectrum);
  // spectrum: spectrum_size bins; output: stream_hop samples.
  void inverse(std::span<const Complex> spectrum, std::span<float> output);
  void reset() { stft_.reset(); }

 private:
  VirtualRateStft(Stft stft, size_t spectrum_size, float forward_scale, float inverse_scale);

  Stft stft_;
  size_t spectrum_size_;
  // Bring an unnormalised DFT of w points to the magnitudes of fft_size points.
  float forward_scale_;
  float inverse_scale_;
  // The Stft's input spectrum. Only the network's bins are ever written, so
  // those above stay zero from construction on.
  std::vector<Complex> padded_;
};

}  // namespace oxa::dsp
