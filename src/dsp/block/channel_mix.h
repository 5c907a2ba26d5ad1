#pragma once

#include "dsp/block/audio_block.h"

namespace oxa::dsp {

// mono[i] = average of every channel's sample i. The block needs at least one
// channel and the same frame count as mono.
void downmix(const PlanarBlock& block, MonoBlock& mono);

// Every row becomes mono * wet + row * (1 - wet). A wet of exactly 0 leaves
// the rows bit for bit as they were. The frame counts must match.
void mix(const MonoBlock& mono, PlanarBlock& block, float wet);

}  // namespace oxa::dsp
