#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace oxa::core {

// Turns a per-hop measure into a held decision. A hop is active when its
// measure exceeds the threshold; a run of `minimum run` consecutive active
// hops reports activity, and after activity stops the decision holds while
// at least `majority` of the last `window` verdicts were active. Serves the
// speech detector and the smooth mixer's gate.
class Hysteresis {
 public:
  static constexpr size_t kMaxWindow = 600;

  Hysteresis() = default;
  // Starts at `threshold` as it is, NaN included (no hop is then active).
  explicit Hysteresis(float threshold) : threshold_(threshold) {}

  // Window of min(2 × hold_hops, 600) verdicts; clears the history when the
  // window changes.
  void set_hold_hops(size_t hold_hops);
  void set_minimum_run(size_t hops) { minimum_run_ = hops; }
  // Clears the history when the threshold moves by more than 2⁻¹⁸ of the
  // larger magnitude; smaller moves (float noise) keep it.
  void set_threshold(float threshold);

  float threshold() const { return threshold_; }

  size_t window() const { return window_; }
  size_t majority() const { return std::max<size_t>(window_ / 2, 1); }
  size_t minimum_run() const { return minimum_run_; }

  // Forgets the verdicts and the current run.
  void clear();

  // Records the verdict threshold < measure and returns the decision.
  bool update(float measure);

 private:
  std::array<bool, kMaxWindow> history_{};
  float threshold_ = 0.0f;
  size_t position_ = 0;
  size_t window_ = 0;
  size_t minimum_run_ = 0;
  size_t run_ = 0;
  size_t active_count_ = 0;  // true entries in history_[0, window_)
};

}  // namespace oxa::core
