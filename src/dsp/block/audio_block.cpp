/*
 * Sizes the zero-filled row storage once, as channels × frames floats.
 */
#include "dsp/block/audio_block.h"

namespace oxa::dsp {

PlanarBlock::PlanarBlock(uint16_t num_channels, size_t num_frames)
    : samples_(size_t{num_channels} * num_frames),
      num_channels_(num_channels),
      num_frames_(num_frames) {}

}  // namespace oxa::dsp
