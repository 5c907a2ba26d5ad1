/*
 * Holds the VAD parameters in relaxed atomics and checks each write against its range: hold
 * against the current maximum hold, sensitivity against 0..1 in probability mode or 1..15 in
 * energy mode, minimum speech against 0..1. parameters() loads the three fields one at a time, so
 * a snapshot taken during a concurrent set can combine old and new values.
 */
#include "core/vad/vad_state.h"

#include "oxa/oxa.h"

namespace oxa::core {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Inclusive; NaN fails both comparisons.
bool within(float value, float low, float high) { return value >= low && value <= high; }

}  // namespace

VadState::VadState(const VadParameters& defaults, bool probability_mode, float maximum_hold)
    : maximum_hold_(maximum_hold),
      speech_hold_duration_(defaults.speech_hold_duration),
      minimum_speech_duration_(defaults.minimum_speech_duration),
      sensitivity_(defaults.sensitivity),
      probability_mode_(probability_mode) {}

bool VadState::set_parameter(uint32_t id, float value) {
  switch (id) {
    case OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION:
      // The maximum is read at the time of the set; lowering it later leaves an already stored
      // hold as it is.
      if (!within(value, 0.0f, maximum_hold())) return false;
      speech_hold_duration_.store(value, kRelaxed);
      return true;
    case OXA_VAD_PARAMETER_SENSITIVITY:
      // Example: 0.5 is accepted in probability mode and rejected in energy mode.
      if (!(probability_mode_ ? within(value, 0.0f, 1.0f) : within(value, 1.0f, 15.0f))) {
        return false;
      }
      sensitivity_.store(value, kRelaxed);
      return true;
    default:
      if (!within(value, 0.0f, 1.0f)) return false;
      minimum_speech_duration_.store(value, kRelaxed);
      return true;
  }
}

std::optional<float> VadState::parameter(uint32_t id) const {
  switch (id) {
    case OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION:
      return speech_hold_duration_.load(kRelaxed);
    case OXA_VAD_PARAMETER_SENSITIVITY:
      return sensitivity_.load(kRelaxed);
    case OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION:
      return minimum_speech_duration_.load(kRelaxed);
    default:
      return std::nullopt;
  }
}

VadParameters VadState::parameters() const {
  return {speech_hold_duration_.load(kRelaxed), minimum_speech_duration_.load(kRelaxed),
          sensitivity_.load(kRelaxed)};
}

}  // namespace oxa::core
