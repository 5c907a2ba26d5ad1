#include "core/mixing/environment.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/durations.h"

namespace oxa::core {
namespace {

// Longest smoothing time whose ramp still fits its 32-bit sample counter at
// the highest stream rate.
constexpr float kMaxSmoothingSeconds = static_cast<float>(INT32_MAX / 192000);

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code_point;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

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
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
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
