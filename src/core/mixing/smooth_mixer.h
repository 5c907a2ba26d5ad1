#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/mixing/smooth_mixer_settings.h"
#include "core/vad/hysteresis.h"

namespace oxa::core {

// Blends the enhanced hop with the dry downmix and fades it towards silence
// while the network reports no speech. The gain follows its target (1 with
// speech, 0 without) on an exponential ramp that restarts every hop.
class SmoothMixer {
 public:
  SmoothMixer(const SmoothMixerSettings& settings, size_t hop, uint32_t sample_rate,
              float enhancement_level);

  // Follows the current enhancement level: the dry/wet share, and the gate
  // threshold (which clears the gate's history when it moves).
  void track_enhancement_level(float enhancement_level);

  // One hop: `processed` becomes the gated blend of itself and `dry`.
  void process(std::span<const float> dry, std::span<float> processed, float probability);

  // Clears the gate, the gain and its target.
  void reset();

  float gain() const { return gain_; }
  float target() const { return target_; }
  bool decision() const { return decision_; }
  float dry_wet() const { return dry_wet_; }
  const Hysteresis& gate() const { return gate_; }

 private:
  // f32max(vad_threshold_max × √level, vad_threshold_low_clip).
  float gate_threshold(float enhancement_level) const;

  SmoothMixerSettings settings_;
  Hysteresis gate_;
  float dry_wet_ = 0.0f;
  int32_t ramp_length_;
  float ramp_coefficient_;
  float gain_ = 0.0f;
  float target_ = 0.0f;
  bool decision_ = false;
};

}  // namespace oxa::core
