#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::core {

// The stream a processor is initialized for.
struct AudioConfig {
  uint32_t sample_rate;
  uint16_t num_channels;
  size_t num_frames;  // samples per channel per call (the most, with variable frames)
  bool allow_variable_frames;
};

// Samples of queueing that calls of num_frames add when hops are `hop`
// samples long: the largest (k × F) mod E, which is E − gcd(F, E), plus a
// whole hop when calls may be shorter than F.
size_t buffering_latency(size_t num_frames, size_t hop, bool allow_variable_frames);

}  // namespace oxa::core
