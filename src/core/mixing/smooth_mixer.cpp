/*
 * Turns the mixer settings into a speech gate with hold and minimum-run counts in hops, a ramp
 * length in samples and a per-sample ramp coefficient. Each hop updates the gate, blends wet and
 * dry, then moves the gain from where the last hop left it towards the new target.
 */
#include "core/mixing/smooth_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/durations.h"

namespace oxa::core {

SmoothMixer::SmoothMixer(const SmoothMixerSettings& settings, size_t hop, uint32_t sample_rate,
                         float enhancement_level)
    : settings_(settings), gate_(gate_threshold(enhancement_level)) {
  gate_.set_hold_hops(duration_to_hops(settings.gate_hold_duration, sample_rate, hop));
  gate_.set_minimum_run(duration_to_hops(settings.gate_minimum_speech_duration, sample_rate, hop));
  ramp_length_ = static_cast<int32_t>(saturating_round(
      seconds_from_nanos(settings.smoothing_time) * static_cast<float>(sample_rate),
      std::numeric_limits<int32_t>::max()));
  // Chosen so that c^L = 0.01, so the gain covers 99% of the way to its target in one ramp; 480
  // samples give c ≈ 0.9905. With length 0 c comes out 0 and is never used.
  ramp_coefficient_ = std::pow(0.01f, 1.0f / static_cast<float>(ramp_length_));
  track_enhancement_level(enhancement_level);
}

void SmoothMixer::track_enhancement_level(float enhancement_level) {
  dry_wet_ = settings_.max_dry_wet * enhancement_level;
  gate_.set_threshold(gate_threshold(enhancement_level));
}

float SmoothMixer::gate_threshold(float enhancement_level) const {
  return f32max(settings_.vad_threshold_max * std::sqrt(enhancement_level),
                settings_.vad_threshold_low_clip);
}

void SmoothMixer::process(std::span<const float> dry, std::span<float> processed,
                          float probability) {
  decision_ = gate_.update(probability);
  target_ = decision_ ? 1.0f : 0.0f;

  const size_t blended = std::min(dry.size(), processed.size());
  const float wet = dry_wet_;
  for (size_t i = 0; i < blended; ++i) {
    processed[i] = processed[i] * wet + dry[i] * (1.0f - wet);
  }

  // A ramp of zero samples jumps to the target at once.
  if (ramp_length_ == 0) gain_ = target_;
  const float c = ramp_coefficient_;
  // The counter restarts each hop, so a ramp longer than the hop never reaches its final snap and
  // keeps closing in on the target across hops.
  int32_t ramp_counter = ramp_length_;
  for (float& sample : processed) {
    if (ramp_counter > 0) {
      // The last ramp step lands exactly on the target.
      gain_ = ramp_counter == 1 ? target_ : gain_ * c + (1.0f - c) * target_;
      --ramp_counter;
    }
    sample *= gain_;
  }
}

void SmoothMixer::reset() {
  gate_.clear();
  gain_ = 0.0f;
  target_ = 0.0f;
}

}  // namespace oxa::core
