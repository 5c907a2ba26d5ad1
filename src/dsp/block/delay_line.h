#pragma once

#include <cstddef>

#include "dsp/block/audio_block.h"
#include "dsp/block/multi_channel_ring_buffer.h"

namespace oxa::dsp {

// Delays every channel by a fixed number of samples.
class DelayLine {
 public:
  DelayLine() = default;
  // Blocks of up to capacity - latency frames can pass through.
  DelayLine(size_t num_channels, size_t capacity, size_t latency);

  // Replaces each row with the samples from exactly latency samples earlier.
  void process(PlanarBlock& block);
  // Forgets the history: the next latency samples out are zeros.
  void reset() { ring_.reset(); }

 private:
  MultiChannelRingBuffer ring_;
  size_t max_frames_ = 0;
};

}  // namespace oxa::dsp
