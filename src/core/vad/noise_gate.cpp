#include "core/vad/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/durations.h"

namespace oxa::core {
namespace {

constexpr float kOpenThresholdDb = -35.0f;
constexpr float kCloseThresholdDb = -40.0f;
constexpr float kOpenThreshold = 0.017782794f;  // 10^(−35/20)
constexpr float kCloseThreshold = 0.01f;        // 10^(−40/20)
constexpr float kAttackMs = 6.0f;
constexpr float kReleaseMs = 400.0f;
// The timer counts milliseconds but is compared with 0.1, so release begins
// about a tenth of a millisecond after the gate closes.
constexpr float kHold = 0.1f;

}  // namespace

void NoiseGate::configure(uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  attack_step_ = 1.0f / (kAttackMs * 0.001f * rate);
  release_step_ = 1.0f / (kReleaseMs * 0.001f * rate);
  timer_step_ = 1000.0f / rate;
  peak_decay_ = (kOpenThresholdDb - kCloseThresholdDb) / (rate * 0.013333334f);
}

void NoiseGate::reset() {
  gain_ = 0.0f;
  peak_ = 0.0f;
  timer_ = 0.0f;
  open_ = false;
}

void NoiseGate::process(std::span<float> samples) {
  for (float& sample : samples) {
    const float magnitude = std::fabs(sample);
    if (!open_ && magnitude > kOpenThreshold) open_ = true;
    peak_ = f32max(peak_, magnitude) - peak_decay_;
    if (open_ && peak_ < kCloseThreshold) {
      open_ = false;
      timer_ = timer_step_;
      if (timer_ > kHold) gain_ = std::max(gain_ - release_step_, 0.0f);
    } else if (open_) {
      gain_ = std::min(gain_ + attack_step_, 1.0f);
    } else {
      timer_ += timer_step_;
      if (timer_ > kHold) gain_ = std::max(gain_ - release_step_, 0.0f);
    }
    // The gain rests at 0 or 1 most of the time: skip the cosine then.
    if (gain_ != curve_gain_) {
      curve_gain_ = gain_;
      curve_ = (1.0f - std::cos(std::numbers::pi_v<float> * gain_)) / 2.0f;
    }
    sample *= curve_;
  }
}

}  // namespace oxa::core
