#pragma once

#include "core/mixing/smooth_mixer_settings.h"

// Operator overrides of the mixer, read from the environment at create and
// initialize only, never while audio runs. A variable whose value is not
// valid UTF-8 counts as absent.
namespace oxa::core {

struct MixerSwitches {
  bool smart_routing_enabled;   // unless OXA_DISABLE_SMART_MIXER_ROUTING is set
  bool postprocessing_skipped;  // OXA_SKIP_MODEL_POSTPROCESSING is set
};

// The two switches count as set whatever their value, an empty one too.
MixerSwitches read_mixer_switches();

// `settings` with every OXA_SMOOTH_MIXER_* variable that holds a usable
// value applied. A value that is not a finite decimal number, or a
// smoothing time that is negative or too long for the ramp counter, is
// ignored and the model's setting stays.
SmoothMixerSettings with_environment_overrides(SmoothMixerSettings settings);

}  // namespace oxa::core
