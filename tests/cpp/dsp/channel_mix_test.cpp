/*
 * Tests `downmix`, which averages the channels of a planar block into one mono block, and `mix`,
 * which blends a mono block into every channel by a wet factor. Both throw `InvariantViolation`
 * when frame counts differ or a block has no channels. The helper `block_of` builds a planar block
 * from literal rows.
 */
#include "dsp/block/channel_mix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/invariant.h"

namespace oxa::dsp {
namespace {

using ::testing::ElementsAre;

// The frame count comes from the first row. Rows are copied into channels 0, 1, … in order.
PlanarBlock block_of(std::initializer_list<std::initializer_list<float>> rows) {
  PlanarBlock block(static_cast<uint16_t>(rows.size()), rows.begin()->size());
  size_t c = 0;
  for (const auto& row : rows) std::copy(row.begin(), row.end(), block.channel(c++).begin());
  return block;
}

TEST(Downmix, AveragesTheChannels) {
  MonoBlock mono(2);
  downmix(block_of({{1, 2}, {3, 4}}), mono);
  EXPECT_THAT(mono.samples(), ElementsAre(2, 3));
  // With three channels, the averages are (1 + 1 + 1) / 3 = 1 and (0 + 0 + 1) / 3 = 1/3.
  downmix(block_of({{1, 0}, {1, 0}, {1, 1}}), mono);
  EXPECT_THAT(mono.samples(), ElementsAre(1, 1.0f / 3.0f));
  downmix(block_of({{0.1f, -7}}), mono);
  EXPECT_THAT(mono.samples(), ElementsAre(0.1f, -7));
}

TEST(Downmix, RefusesMismatchedShapes) {
  MonoBlock mono(3);
  EXPECT_THROW(downmix(block_of({{1, 2}}), mono), InvariantViolation);
  // A block with no channels is refused even when its frame count matches.
  EXPECT_THROW(downmix(PlanarBlock(0, 3), mono), InvariantViolation);
}

TEST(Mix, BlendsMonoIntoEveryChannel) {
  MonoBlock mono(2);
  mono.samples()[0] = mono.samples()[1] = 1.0f;
  PlanarBlock block = block_of({{0, 0}, {2, 2}});
  // The expected values follow row * (1 − wet) + mono * wet: 0 * 0.75 + 1 * 0.25 = 0.25 and 2 *
  // 0.75 + 0.25 = 1.75.
  mix(mono, block, 0.25f);
  EXPECT_THAT(block.channel(0), ElementsAre(0.25f, 0.25f));
  EXPECT_THAT(block.channel(1), ElementsAre(1.75f, 1.75f));
}

TEST(Mix, ZeroWetLeavesTheRowsUntouched) {
  // NaN * 0 is NaN: any arithmetic on the rows would show.
  MonoBlock mono(2);
  mono.samples()[0] = std::numeric_limits<float>::quiet_NaN();
  PlanarBlock block = block_of({{0.3f, -0.5f}});
  mix(mono, block, 0.0f);
  EXPECT_THAT(block.channel(0), ElementsAre(0.3f, -0.5f));
  // A 3-frame mono block against a 2-frame block is refused.
  EXPECT_THROW(mix(MonoBlock(3), block, 0.5f), InvariantViolation);
}

}  // namespace
}  // namespace oxa::dsp
