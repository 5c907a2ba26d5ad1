#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace oxa::dsp::testing {

// Uniform noise in [-1, 1), reproducible from the seed.
inline std::vector<float> noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> signal(size);
  for (float& sample : signal) sample = uniform(rng);
  return signal;
}

// amplitude * cos(2 pi frequency t) sampled at `rate`, added onto signal.
inline void add_tone(std::vector<float>& signal, double frequency, double rate, float amplitude) {
  for (size_t t = 0; t < signal.size(); ++t) {
    signal[t] += amplitude * static_cast<float>(std::cos(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(t) / rate));
  }
}

}  // namespace oxa::dsp::testing
