#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace oxa::oxamodel {

// A span of time in whole nanoseconds: nanos is always below 10^9, so 0.015 s
// is exactly {0, 15'000'000}.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  // Saturates at the largest u64 (about 584 years).
  std::uint64_t as_nanos() const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kPerSecond = 1'000'000'000;
    return seconds > (kMax - nanos) / kPerSecond ? kMax : seconds * kPerSecond + nanos;
  }
  bool operator==(const Duration&) const = default;
};

// What the network outputs. SpeechHead: a speech probability with every
// spectrum, which the processor's voice-activity detection uses. The other
// two carry no speech head and differ in nothing the engine reads.
enum class ModelType : std::uint32_t {
  Type0 = 0,
  Type1 = 1,
  SpeechHead = 2,
};

// Voice-activity defaults a model gives its processors.
struct VadConfig {
  float sensitivity = 0.0f;
  Duration minimum_speech_duration;
  Duration speech_hold_duration;
  bool operator==(const VadConfig&) const = default;
};

// Settings of the speech-driven smooth mixer.
struct DynamicOaConfig {
  Duration smoothing_time;
  Duration gate_minimum_speech_duration;
  Duration gate_hold_duration;
  float vad_threshold_low_clip = 0.0f;
  float vad_threshold_max = 0.0f;
  float max_dry_wet = 0.0f;
  float routing_vad_threshold = 0.0f;
  Duration routing_time;
  bool operator==(const DynamicOaConfig&) const = default;
};

// The audio framing a network was trained for and the processor defaults it
// ships with. A loaded model's sample_rate is never 0.
struct NetworkConfig {
  ModelType model_type = ModelType::Type0;
  std::uint32_t sample_rate = 0;  // native rate in Hz
  std::uint64_t fft_size = 0;     // STFT frame length at the native rate
  std::uint64_t hop_size = 0;     // STFT hop at the native rate
  std::uint64_t lookahead_hops = 0;
  std::optional<float> default_enhancement_level;  // absent means 1.0
  std::optional<float> enhancement_level_scale;    // absent means 1.0
  std::optional<VadConfig> vad;                    // absent: the processor's own defaults
  std::optional<DynamicOaConfig> dynamic_oa;       // absent: plain mixing
  bool operator==(const NetworkConfig&) const = default;
};

}  // namespace oxa::oxamodel
