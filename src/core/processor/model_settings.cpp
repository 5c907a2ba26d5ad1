/*
 * Derives what the processor needs from a model's NetworkConfig: a runnability check run once at
 * creation, the detector's starting parameters, the smooth mixer's tuning and the routing hop
 * count. Durations arrive as whole nanoseconds through as_nanos and stay nanoseconds for the
 * mixer, or become f32 seconds for the detector.
 */
#include "core/processor/model_settings.h"

#include <limits>

#include "core/durations.h"

namespace oxa::core {

Result<void> check_runnable(const oxamodel::NetworkConfig& config, bool has_speech_probability,
                            const MixerSwitches& switches) {
  if (config.sample_rate == 0) return Error{"sample rates must be > 0"};
  if (config.hop_size == 0 || config.hop_size > config.fft_size) {
    return Error{"hop_size must be in (0, fft_size]"};
  }
  const bool speech_head = config.model_type == oxamodel::ModelType::SpeechHead;
  if (speech_head && !config.vad) return Error{"VAD models should have a default config"};
  // Smooth mixing needs a DynamicOa config and no skip switch, the same test Processor::initialize
  // uses to build the mixer, so passing here lets the mixer rely on a speech probability.
  const bool smooth_mixing = config.dynamic_oa && !switches.postprocessing_skipped;
  if ((speech_head || smooth_mixing) && !has_speech_probability) {
    return Error{"Model should have a VAD output"};
  }
  return {};
}

VadParameters vad_defaults(const oxamodel::NetworkConfig& config) {
  if (!config.vad) {
    // Without detector settings in the model: 30 ms hold, no minimum speech run, sensitivity 6.
    return {.speech_hold_duration = 0.03f, .minimum_speech_duration = 0.0f, .sensitivity = 6.0f};
  }
  return {
      .speech_hold_duration = seconds_from_nanos(config.vad->speech_hold_duration.as_nanos()),
      .minimum_speech_duration = seconds_from_nanos(config.vad->minimum_speech_duration.as_nanos()),
      .sensitivity = config.vad->sensitivity};
}

SmoothMixerSettings smooth_mixer_settings(const oxamodel::DynamicOaConfig& config) {
  return {.smoothing_time = config.smoothing_time.as_nanos(),
          .gate_minimum_speech_duration = config.gate_minimum_speech_duration.as_nanos(),
          .gate_hold_duration = config.gate_hold_duration.as_nanos(),
          .vad_threshold_low_clip = config.vad_threshold_low_clip,
          .vad_threshold_max = config.vad_threshold_max,
          .max_dry_wet = config.max_dry_wet};
}

uint32_t routing_hops(const oxamodel::NetworkConfig& config) {
  if (!config.dynamic_oa) return 0;
  // Counted at the model's native rate and hop; the processor builds its routing once from this,
  // and initialize does not change it.
  const size_t hops = duration_to_hops(config.dynamic_oa->routing_time.as_nanos(),
                                       config.sample_rate, config.hop_size);
  return hops > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(hops);
}

}  // namespace oxa::core
