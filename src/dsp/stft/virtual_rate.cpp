/*
 * Scales the native framing to the stream rate and builds an Stft of that size. Bins are then
 * copied index for index between that Stft and a network spectrum of fft_size / 2 + 1 bins, with
 * magnitudes rescaled by the ratio of the two transform sizes. Example: a 960-point model with a
 * 480-sample hop at 48 kHz, run on a 16 kHz stream, gives a 320-point Stft with a 160-sample hop
 * and 161 inner bins. Its forward_scale is 3 and its inverse_scale is 1/3.
 */
#include "dsp/stft/virtual_rate.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::dsp {

Result<VirtualRateStft> VirtualRateStft::create(size_t fft_size, size_t hop_size,
                                                uint32_t stream_rate, uint32_t native_rate) {
  if (stream_rate == 0 || native_rate == 0) return Error{"sample rates must be > 0"};
  if (hop_size == 0 || hop_size > fft_size) return Error{"hop_size must be in (0, fft_size]"};
  size_t product = 0;
  if (__builtin_mul_overflow(fft_size, size_t{stream_rate}, &product)) {
    return Error{"fft_size is too large for the stream rate"};
  }
  // Floor, product first: 44099 Hz on a 960-point 48 kHz model gives 881.
  const size_t virtual_fft_size = product / native_rate;
  // Hop scaling also floors. A zero hop or a zero virtual size is refused by Stft::create.
  const size_t stream_hop = hop_size * stream_rate / native_rate;
  auto stft = Stft::create(virtual_fft_size, stream_hop);
  if (!stft) return stft.error();
  return VirtualRateStft(std::move(*stft), fft_size / 2 + 1,
                         static_cast<float>(fft_size) / static_cast<float>(virtual_fft_size),
                         static_cast<float>(virtual_fft_size) / static_cast<float>(fft_size));
}

VirtualRateStft::VirtualRateStft(Stft stft, size_t spectrum_size, float forward_scale,
                                 float inverse_scale)
    : stft_(std::move(stft)),
      spectrum_size_(spectrum_size),
      forward_scale_(forward_scale),
      inverse_scale_(inverse_scale),
      padded_(stft_.freq_bins()) {}

void VirtualRateStft::forward(std::span<const float> input, std::span<Complex> spectrum) {
  OXA_INVARIANT(input.size() == stream_hop(), "input must be exactly hop_size (%zu)", stream_hop());
  OXA_INVARIANT(spectrum.size() == spectrum_size_, "spectrum must be exactly spectrum_size (%zu)",
                spectrum_size_);
  const std::span<const Complex> inner = stft_.forward(input);
  const size_t shared = std::min(inner.size(), spectrum_size_);
  for (size_t k = 0; k < shared; ++k) spectrum[k] = inner[k] * forward_scale_;
  // Network bins beyond the inner Stft's band, 161 .. 480 in the example, are zeroed on every
  // call.
  std::fill(spectrum.begin() + shared, spectrum.end(), Complex());
}

void VirtualRateStft::inverse(std::span<const Complex> spectrum, std::span<float> output) {
  OXA_INVARIANT(spectrum.size() == spectrum_size_, "spectrum must be exactly spectrum_size (%zu)",
                spectrum_size_);
  OXA_INVARIANT(output.size() == stream_hop(), "output must be exactly hop_size (%zu)",
                stream_hop());
  const size_t shared = std::min(padded_.size(), spectrum_size_);
  // When the inner Stft has fewer bins than the network, the network bins from that count on are
  // dropped here.
  for (size_t k = 0; k < shared; ++k) padded_[k] = spectrum[k] * inverse_scale_;
  stft_.inverse(padded_, output);
}

}  // namespace oxa::dsp
