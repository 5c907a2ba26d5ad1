/*
 * Moves audio between a planar block and one mono row: downmix averages every channel into the
 * row, and mix blends the row back into each channel in place.
 */
#include "dsp/block/channel_mix.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::dsp {

void downmix(const PlanarBlock& block, MonoBlock& mono) {
  OXA_INVARIANT(block.num_channels() > 0, "downmix needs at least one channel");
  OXA_INVARIANT(block.num_frames() == mono.num_frames(),
                "downmix of %zu frames into a mono block of %zu", block.num_frames(),
                mono.num_frames());
  const size_t n = mono.num_frames();
  float* out = mono.samples().data();
  // Copying channel 0 first spares a separate zero fill before the other rows are added.
  std::copy_n(block.channel(0).data(), n, out);
  for (size_t c = 1; c < block.num_channels(); ++c) {
    const float* row = block.channel(c).data();
    for (size_t i = 0; i < n; ++i) out[i] += row[i];
  }
  // Divides after summing: samples 0.6 and 0.2 on two channels give 0.4.
  const float count = block.num_channels();
  for (size_t i = 0; i < n; ++i) out[i] /= count;
}

void mix(const MonoBlock& mono, PlanarBlock& block, float wet) {
  OXA_INVARIANT(block.num_frames() == mono.num_frames(), "mix of %zu frames into a block of %zu",
                mono.num_frames(), block.num_frames());
  // Returning early matters beyond speed: in × 0 would still turn an infinite mono sample into NaN
  // in every row.
  if (wet == 0.0f) return;
  const float dry = 1.0f - wet;
  const size_t n = mono.num_frames();
  const float* in = mono.samples().data();
  for (size_t c = 0; c < block.num_channels(); ++c) {
    float* row = block.channel(c).data();
    // Example: wet 0.25, mono 1.0 and row 0.0 give 0.25.
    for (size_t i = 0; i < n; ++i) row[i] = in[i] * wet + row[i] * dry;
  }
}

}  // namespace oxa::dsp
