#include "dsp/block/delay_line.h"

#include "base/invariant.h"

namespace oxa::dsp {

DelayLine::DelayLine(size_t num_channels, size_t capacity, size_t latency)
    : ring_(num_channels, capacity, latency), max_frames_(capacity - latency) {}

void DelayLine::process(PlanarBlock& block) {
  // The ring holds exactly `latency` samples between calls, so a block that
  // fits goes in whole and comes out whole.
  OXA_INVARIANT(block.num_frames() <= max_frames_,
                "a block of %zu frames exceeds the delay line's %zu", block.num_frames(),
                max_frames_);
  ring_.push_block(block);
  ring_.pop_block(block);
}

}  // namespace oxa::dsp
