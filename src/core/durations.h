#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Time and count conversions shared by the speech detector and the mixers.
// Durations travel as whole nanoseconds so that a value such as 0.015 s is
// exact; hop counts round half away from zero and saturate.
namespace oxa::core {

// The larger operand; a NaN operand is ignored (NaN only when both are NaN).
// Inline: the noise gate calls it per sample.
inline float f32max(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

// round(x) half away from zero into [0, max]; negative and NaN give 0.
uint64_t saturating_round(float x, uint64_t max);

// The nearest whole nanosecond of a duration in seconds, saturating;
// negative and NaN give 0.
uint64_t nanos_from_seconds(double seconds);

// A whole-nanosecond duration as f32 seconds: whole seconds plus the
// nanosecond remainder / 1e9.
float seconds_from_nanos(uint64_t nanos);

// round(d × sample_rate / hop) for a duration d of `nanos`, saturating.
size_t duration_to_hops(uint64_t nanos, uint32_t sample_rate, size_t hop);

}  // namespace oxa::core
