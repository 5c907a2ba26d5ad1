#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace oxa::core {

// Context calls on other threads must never make the audio thread wait.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// The processor's parameters shared with every processor context. Each
// field is one word read and written relaxed, so contexts on other threads
// never block the audio thread; the processor reads them once per call.
class ParameterState {
 public:
  ParameterState(size_t output_delay, float enhancement_level)
      : output_delay_(output_delay), enhancement_level_(enhancement_level) {}

  // Every id takes 0..1 (NaN refused, nothing changes). Id 1 is the
  // enhancement level; any other id is bypass, on for a value above 0.
  bool set_parameter(uint32_t id, float value);
  // The enhancement level for id 1; bypass as 1 or 0 for any other id.
  float parameter(uint32_t id) const;

  float enhancement_level() const { return enhancement_level_.load(std::memory_order_relaxed); }
  bool bypass() const { return bypass_.load(std::memory_order_relaxed); }

  size_t output_delay() const { return output_delay_.load(std::memory_order_relaxed); }
  void set_output_delay(size_t samples) { output_delay_.store(samples, std::memory_order_relaxed); }

  void request_reset() { reset_requested_.store(true, std::memory_order_relaxed); }
  // Whether a reset was requested since the last call; clears the request.
  bool take_reset_request() { return reset_requested_.exchange(false, std::memory_order_relaxed); }

 private:
  std::atomic<size_t> output_delay_;
  std::atomic<float> enhancement_level_;
  std::atomic<bool> bypass_{false};
  std::atomic<bool> reset_requested_{false};
};

}  // namespace oxa::core
