/*
 * Conversions between seconds, whole nanoseconds and hop counts; both rounding functions use a
 * negated comparison so negative, zero and NaN input all give 0, and they clamp at the top instead
 * of overflowing the cast.
 */
#include "core/durations.h"

#include <cmath>
#include <limits>

namespace oxa::core {
namespace {
constexpr uint64_t kNanosPerSecond = 1'000'000'000;
}

uint64_t saturating_round(float x, uint64_t max) {
  if (!(x > 0.0f)) return 0;
  const float rounded = std::round(x);
  // Comparing in double keeps max values that f32 cannot hold exact.
  if (static_cast<double>(rounded) >= static_cast<double>(max)) return max;
  return static_cast<uint64_t>(rounded);
}

uint64_t nanos_from_seconds(double seconds) {
  if (!(seconds > 0.0)) return 0;
  const double nanos = std::round(seconds * 1e9);
  // As a double the literal is 2^64, so every value at or above it saturates and the cast below
  // only sees values that fit.
  if (nanos >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(nanos);
}

float seconds_from_nanos(uint64_t nanos) {
  return static_cast<float>(nanos / kNanosPerSecond) +
         static_cast<float>(nanos % kNanosPerSecond) / 1e9f;
}

size_t duration_to_hops(uint64_t nanos, uint32_t sample_rate, size_t hop) {
  const float hops =
      seconds_from_nanos(nanos) * static_cast<float>(sample_rate) / static_cast<float>(hop);
  return static_cast<size_t>(saturating_round(hops, std::numeric_limits<size_t>::max()));
}

}  // namespace oxa::core
