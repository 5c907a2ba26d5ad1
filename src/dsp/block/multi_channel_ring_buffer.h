#pragma once

#include <cstddef>
#include <vector>

#include "dsp/block/audio_block.h"
#include "dsp/block/ring_buffer.h"

namespace oxa::dsp {

// One RingBuffer per channel, all of one capacity, each starting with
// `latency` zeros queued. Block operations touch the channels that both the
// rings and the block have. Nothing after construction allocates.
class MultiChannelRingBuffer {
 public:
  MultiChannelRingBuffer() = default;
  // Requires latency <= capacity.
  MultiChannelRingBuffer(size_t num_channels, size_t capacity, size_t latency);

  size_t num_channels() const { return channels_.size(); }
  const RingBuffer& channel(size_t c) const { return channels_[c]; }

  // Drops everything queued and queues the latency of zeros again.
  void reset();

  // Pushes row c into channel c; true only when every channel took all frames.
  bool push_block(const PlanarBlock& block);
  bool push_sequential(SequentialView<const float> buffer);
  // Pops the block's frame count from channel c into row c; true only when
  // every channel had that many. Samples a short channel could not supply
  // keep their previous value.
  bool pop_block(PlanarBlock& block);
  bool pop_sequential(SequentialView<float> buffer);

 private:
  std::vector<RingBuffer> channels_;
  size_t latency_ = 0;
};

}  // namespace oxa::dsp
