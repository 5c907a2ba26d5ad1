/*
 * Accumulates telemetry: rescales the sample counters to a new rate, sums enhanced and removed
 * energy of hops loud enough to count as an SNR estimate, and counts samples at or beyond full
 * scale.
 */
#include "core/processor/telemetry_figures.h"

#include <algorithm>
#include <cmath>

namespace oxa::core {
namespace {

// −40 dB in power: hops quieter than this per sample do not count.
constexpr float kSnrSpeechThreshold = 0.0001f;

float energy(std::span<const float> samples) {
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  return sum;
}

}  // namespace

void SampleCounters::rescale(uint32_t old_rate, uint32_t new_rate) {
  // Widening to 128 bits keeps count × new_rate from overflowing before the division, which
  // truncates: 1000 samples moved from 48000 to 16000 become 333.
  for (uint64_t* count : {&processed, &bypassed, &speech}) {
    *count = static_cast<uint64_t>(static_cast<unsigned __int128>(*count) * new_rate / old_rate);
  }
}

void CallFigures::add_snr(std::span<const float> enhanced, std::span<const float> dry) {
  const float es = energy(enhanced);
  // Written as a negated >= so that an empty hop (0/0 is NaN) or a NaN energy is skipped as well.
  if (!(es / static_cast<float>(enhanced.size()) >= kSnrSpeechThreshold)) return;
  const float ed = energy(dry);
  signal_power += es;
  noise_power += std::max(ed - es, 0.0f);
}

uint64_t count_clipping(std::span<const float> samples) {
  uint64_t count = 0;
  for (float s : samples) count += std::fabs(s) >= 1.0f;
  return count;
}

}  // namespace oxa::core
