/*
 * Example: 441-frame calls with 480-sample hops give 480 − 3 = 477, or 957 with variable frames.
 */
#include "core/processor/audio_config.h"

#include <numeric>

namespace oxa::core {

size_t buffering_latency(size_t num_frames, size_t hop, bool allow_variable_frames) {
  const size_t latency = hop - std::gcd(num_frames, hop);
  return allow_variable_frames ? latency + hop : latency;
}

}  // namespace oxa::core
