#pragma once

namespace oxa::core {

// The detector's tunable values, durations in seconds.
struct VadParameters {
  float speech_hold_duration;
  float minimum_speech_duration;
  float sensitivity;
};

}  // namespace oxa::core
