#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/vad/vad_parameters.h"

namespace oxa::core {

// The speech detector's state shared with every VAD context. Each field is
// one word read and written relaxed: any thread may set parameters or read
// the decision while the processor runs; the processor reads the parameters
// once per call.
class VadState {
 public:
  VadState(const VadParameters& defaults, bool probability_mode, float maximum_hold);

  // Stores a parameter by id (0 hold, 1 sensitivity, anything else minimum
  // speech). Returns false, leaving the value unchanged, when it lies
  // outside the parameter's range or is NaN.
  bool set_parameter(uint32_t id, float value);
  // The stored value of parameter 0, 1 or 2; nothing for any other id.
  std::optional<float> parameter(uint32_t id) const;
  VadParameters parameters() const;

  float maximum_hold() const { return maximum_hold_.load(std::memory_order_relaxed); }
  void set_maximum_hold(float seconds) { maximum_hold_.store(seconds, std::memory_order_relaxed); }

  bool in_use() const { return in_use_.load(std::memory_order_relaxed); }
  void mark_in_use() { in_use_.store(true, std::memory_order_relaxed); }

  bool decision() const { return decision_.load(std::memory_order_relaxed); }
  void set_decision(bool speech) { decision_.store(speech, std::memory_order_relaxed); }

  bool probability_mode() const { return probability_mode_; }

 private:
  std::atomic<float> maximum_hold_;
  std::atomic<float> speech_hold_duration_;
  std::atomic<float> minimum_speech_duration_;
  std::atomic<float> sensitivity_;
  std::atomic<bool> in_use_{false};
  std::atomic<bool> decision_{false};
  const bool probability_mode_;
};

}  // namespace oxa::core
