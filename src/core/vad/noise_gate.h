#pragma once

#include <cstdint>
#include <span>

namespace oxa::core {

// Silences the enhanced hop between utterances before its energy is
// measured, so that residual noise does not count as speech. Opens at
// −35 dB, closes at −40 dB, with a raised-cosine gain curve.
class NoiseGate {
 public:
  // Derives the per-sample steps for a stream rate; keeps the state.
  void configure(uint32_t sample_rate);
  // Gain, peak, timer and open flag back to zero.
  void reset();
  void process(std::span<float> samples);

 private:
  float attack_step_ = 0.0f;
  float release_step_ = 0.0f;
  float timer_step_ = 0.0f;  // milliseconds per sample
  float peak_decay_ = 0.0f;

  float gain_ = 0.0f;
  float peak_ = 0.0f;
  float timer_ = 0.0f;
  bool open_ = false;

  // The raised-cosine factor of curve_gain_.
  float curve_gain_ = 0.0f;
  float curve_ = 0.0f;
};

}  // namespace oxa::core
