/*
 * Keeps a circular record of the last window_ verdicts with a running count of active ones, so
 * each update costs constant time; the decision comes from the current active run, or from that
 * count once the run breaks.
 */
#include "core/vad/hysteresis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/durations.h"

namespace oxa::core {

void Hysteresis::set_hold_hops(size_t hold_hops) {
  // Halving inside the min and doubling after keeps the window even and at most kMaxWindow: 400
  // hold hops give 600.
  const size_t window = std::min(hold_hops, kMaxWindow / 2) * 2;
  if (window == window_) return;
  window_ = window;
  clear();
}

void Hysteresis::set_threshold(float threshold) {
  const float tolerance = f32max(std::fabs(threshold_), std::fabs(threshold)) * 0x1p-18f;
  if (!(std::fabs(threshold - threshold_) > tolerance)) return;
  threshold_ = threshold;
  clear();
}

void Hysteresis::clear() {
  history_.fill(false);
  position_ = 0;
  run_ = 0;
  active_count_ = 0;
}

bool Hysteresis::update(float measure) {
  const bool active = threshold_ < measure;
  // With a window of 0 no history is kept and the count stays 0, so an inactive hop reports false
  // because majority is at least 1.
  if (window_ > 0) {
    position_ = (position_ + 1) % window_;
    active_count_ -= history_[position_];
    history_[position_] = active;
    active_count_ += active;
  }
  if (!active) {
    run_ = 0;
    return active_count_ >= majority();
  }
  if (run_ < std::numeric_limits<size_t>::max()) ++run_;
  return run_ >= minimum_run_;
}

}  // namespace oxa::core
