#pragma once

#include <cstdint>

#include "base/result.h"
#include "core/mixing/environment.h"
#include "core/mixing/smooth_mixer_settings.h"
#include "core/vad/vad_parameters.h"
#include "oxamodel/deserialization/network_config.h"

// What a processor takes from its model's NetworkConfig.
namespace oxa::core {

// Refuses the settings no processor can run: a native rate of 0, a hop of 0
// or above the frame, a speech-head model without detector defaults, and a
// network without a speech probability where the detector or the smooth
// mixer needs one.
Result<void> check_runnable(const oxamodel::NetworkConfig& config, bool has_speech_probability,
                            const MixerSwitches& switches);

// The detector's starting parameters.
VadParameters vad_defaults(const oxamodel::NetworkConfig& config);

SmoothMixerSettings smooth_mixer_settings(const oxamodel::DynamicOaConfig& config);

// Consecutive speech hops before routing hands over, at the native rate.
uint32_t routing_hops(const oxamodel::NetworkConfig& config);

}  // namespace oxa::core
