#pragma once

#include <cstdint>
#include <span>

namespace oxa::core {

// Running sample counts, kept for the telemetry export.
struct SampleCounters {
  uint64_t processed = 0;  // through the network
  uint64_t bypassed = 0;   // around it
  uint64_t speech = 0;     // judged as speech

  // Re-expresses the counts at a new sample rate.
  void rescale(uint32_t old_rate, uint32_t new_rate);
};

// Figures of one process call, from its network-path hops.
struct CallFigures {
  uint64_t input_clipping = 0;   // mono input samples at or beyond full scale
  uint64_t output_clipping = 0;  // enhanced samples at or beyond full scale
  double signal_power = 0.0;     // enhanced energy of hops that reach the speech threshold
  double noise_power = 0.0;      // what those hops removed from the dry energy

  // Adds one hop's SNR contribution.
  void add_snr(std::span<const float> enhanced, std::span<const float> dry);
};

// Samples whose magnitude is at least 1.
uint64_t count_clipping(std::span<const float> samples);

}  // namespace oxa::core
