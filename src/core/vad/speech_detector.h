#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/vad/hysteresis.h"
#include "core/vad/noise_gate.h"
#include "core/vad/vad_parameters.h"

namespace oxa::core {

// Decides once per hop whether the enhanced signal holds speech: from the
// network's speech probability when it has a speech head, otherwise from
// the energy of the noise-gated enhanced hop.
class SpeechDetector {
 public:
  enum class Mode { Energy, Probability };

  // Timing base (rate, hop) for converting durations into hops.
  SpeechDetector(Mode mode, uint32_t sample_rate, size_t hop, const VadParameters& parameters);

  // Takes the current parameters; clears the history when the window or
  // the threshold changes.
  void apply(const VadParameters& parameters);

  // One hop. `probability` is the network's output (required in probability
  // mode); `scratch` (as long as `enhanced`) receives the gated hop in
  // energy mode.
  bool update(std::optional<float> probability, std::span<const float> enhanced,
              std::span<float> scratch);

  // Moves to a new timing base keeping the durations the window and minimum
  // run stand for; clears the history and the gate.
  void retime(uint32_t sample_rate, size_t hop);

  // Clears the history and the gate; the decision stays.
  void reset();

  bool decision() const { return decision_; }
  const Hysteresis& hysteresis() const { return hysteresis_; }

 private:
  void set_durations(uint64_t hold_nanos, uint64_t minimum_nanos);

  Mode mode_;
  Hysteresis hysteresis_;
  NoiseGate gate_;
  uint32_t sample_rate_;
  size_t hop_;
  bool decision_ = false;
};

}  // namespace oxa::core
