#pragma once

#include <cstdint>

namespace oxa::core {

// The tuning of the smooth mixer, durations in whole nanoseconds.
struct SmoothMixerSettings {
  uint64_t smoothing_time;
  uint64_t gate_minimum_speech_duration;
  uint64_t gate_hold_duration;
  float vad_threshold_low_clip;
  float vad_threshold_max;
  float max_dry_wet;
};

}  // namespace oxa::core
