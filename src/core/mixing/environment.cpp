#include "core/mixing/environment.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/utf8.h"
#include "core/durations.h"

namespace oxa::core {
namespace {

// Longest smoothing time whose ramp still fits its 32-bit sample counter at
// the highest stream rate.
constexpr float kMaxSmoothingSeconds = static_cast<float>(INT32_MAX / 192000);

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

// A finite decimal number spanning the whole value.
std::optional<float> decimal(const char* name) {
  const auto text = variable(name);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes no plus sign; one is allowed, but not before a minus.
  if (digits.starts_with('+') && !digits.starts_with("+-")) digits.remove_prefix(1);
  float value;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

MixerSwitches read_mixer_switches() {
  return {.smart_routing_enabled = !variable("OXA_DISABLE_SMART_MIXER_ROUTING"),
          .postprocessing_skipped = variable("OXA_SKIP_MODEL_POSTPROCESSING").has_value()};
}

SmoothMixerSettings with_environment_overrides(SmoothMixerSettings settings) {
  if (auto v = decimal("OXA_SMOOTH_MIXER_VAD_THRESHOLD_LOW_CLIP")) {
    settings.vad_threshold_low_clip = *v;
  }
  if (auto v = decimal("OXA_SMOOTH_MIXER_VAD_THRESHOLD_MAX")) settings.vad_threshold_max = *v;
  if (auto v = decimal("OXA_SMOOTH_MIXER_MAX_DRY_WET")) settings.max_dry_wet = *v;
  if (auto v = decimal("OXA_SMOOTH_MIXER_SMOOTHING_TIME");
      v && *v >= 0.0f && *v <= kMaxSmoothingSeconds) {
    settings.smoothing_time = nanos_from_seconds(*v);
  }
  return settings;
}

}  // namespace oxa::core
