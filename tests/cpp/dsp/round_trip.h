#pragma once

#include <span>
#include <vector>

#include "dsp/stft/virtual_rate.h"

namespace oxa::dsp::testing {

// Analysis then synthesis of every whole hop of `input`, network spectra
// unchanged.
inline std::vector<float> round_trip(VirtualRateStft& stft, const std::vector<float>& input) {
  const size_t hop = stft.stream_hop();
  std::vector<Complex> spectrum(stft.spectrum_size());
  std::vector<float> output(input.size());
  for (size_t start = 0; start + hop <= input.size(); start += hop) {
    stft.forward(std::span(input).subspan(start, hop), spectrum);
    stft.inverse(spectrum, std::span(output).subspan(start, hop));
  }
  return output;
}

}  // namespace oxa::dsp::testing
