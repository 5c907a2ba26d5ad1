/*
 * Tests `DelayLine`, which delays each channel of a planar block in place. The `run` helper feeds
 * numbered ramps through the line block by block and collects the output per channel. The tests
 * expect the third constructor argument (5) worth of zeros before the input reappears, a return to
 * zeros after `reset`, and a 5-frame block to be refused by a line built with 9 and 5.
 */
#include "dsp/block/delay_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/invariant.h"

namespace oxa::dsp {
namespace {

// Feeds `total` samples per channel through the line in blocks of `frames`;
// channel c carries (c + 1) * 100 + i at input sample i.
std::vector<std::vector<float>> run(DelayLine& line, size_t channels, size_t frames, size_t total) {
  std::vector<std::vector<float>> out(channels);
  PlanarBlock block(static_cast<uint16_t>(channels), frames);
  for (size_t start = 0; start < total; start += frames) {
    for (size_t c = 0; c < channels; ++c) {
      // For example, channel 0 carries 107 at input sample 7 and channel 1 carries 207.
      for (size_t i = 0; i < frames; ++i) block.channel(c)[i] = (c + 1) * 100.0f + start + i;
    }
    line.process(block);
    for (size_t c = 0; c < channels; ++c) {
      out[c].insert(out[c].end(), block.channel(c).begin(), block.channel(c).end());
    }
  }
  return out;
}

TEST(DelayLine, ReturnsTheLatencyOfZerosThenTheInput) {
  DelayLine line(2, 9, 5);
  const auto out = run(line, 2, 4, 16);
  for (size_t c = 0; c < 2; ++c) {
    for (size_t i = 0; i < 16; ++i) {
      // Channel 1 at output sample 5 expects 200, its input sample 0.
      const float expected = i < 5 ? 0.0f : (c + 1) * 100.0f + (i - 5);
      EXPECT_EQ(out[c][i], expected) << "channel " << c << " sample " << i;
    }
  }
}

TEST(DelayLine, ResetForgetsTheHistory) {
  DelayLine line(1, 9, 5);
  run(line, 1, 4, 8);
  line.reset();
  const auto out = run(line, 1, 4, 8);
  // After `reset` the line emits five zeros again, so no samples from the first run leak through.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out[0][i], 0.0f);
  // 100 is channel 0's first input sample, so nothing from before the reset comes out.
  EXPECT_EQ(out[0][5], 100.0f);
}

TEST(DelayLine, RefusesABlockThatDoesNotFit) {
  DelayLine line(1, 9, 5);
  PlanarBlock block(1, 5);
  // With 9 and 5, a 4-frame block is accepted by `run`, but this 5-frame block throws.
  EXPECT_THROW(line.process(block), InvariantViolation);
}

}  // namespace
}  // namespace oxa::dsp
