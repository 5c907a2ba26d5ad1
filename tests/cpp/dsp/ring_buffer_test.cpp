/*
 * Tests `RingBuffer`, a fixed-capacity FIFO of floats. `push` and `pop` move as many samples as
 * fit or are queued and return that count. `reset(n)` discards the contents and queues n zeros.
 * Also tests `MultiChannelRingBuffer`, which keeps one ring per channel with a fixed number of
 * zeros queued at start and after `reset`. It moves planar blocks or row-by-row caller buffers and
 * reports with a bool whether every channel moved the whole request.
 */
#include "dsp/block/ring_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/invariant.h"
#include "dsp/block/multi_channel_ring_buffer.h"

namespace oxa::dsp {
namespace {

using ::testing::ElementsAre;

TEST(RingBuffer, PushIntoAlmostFullBufferWritesOnlyTheFreeSlots) {
  RingBuffer ring(4);
  // Three zeros are queued, leaving one free slot.
  ring.reset(3);
  EXPECT_EQ(ring.filled(), 3u);
  // Of the two samples, only the first fits.
  EXPECT_EQ(ring.push(std::vector<float>{1, 2}), 1u);
  EXPECT_EQ(ring.free_space(), 0u);
  EXPECT_EQ(ring.push(std::vector<float>{3}), 0u);

  std::vector<float> out(6, -1.0f);
  // Only the four queued samples are written; slots 4 and 5 keep their -1.
  EXPECT_EQ(ring.pop(out), 4u);
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 1, -1, -1));
  EXPECT_EQ(ring.pop(out), 0u);
}

TEST(RingBuffer, IndicesWrapAndSamplesStayInOrder) {
  RingBuffer ring(4);
  float next_in = 1.0f;
  float next_out = 1.0f;
  // 3 per round runs the indices around 2 * capacity several times.
  for (int round = 0; round < 12; ++round) {
    const std::vector<float> in = {next_in, next_in + 1, next_in + 2};
    next_in += 3;
    ASSERT_EQ(ring.push(in), 3u);
    // The fill is checked after every push, so a leftover from an earlier round would show.
    ASSERT_EQ(ring.filled(), 3u);
    std::vector<float> out(3);
    ASSERT_EQ(ring.pop(out), 3u);
    for (float sample : out) ASSERT_EQ(sample, next_out++);
    ASSERT_EQ(ring.filled(), 0u);
  }
}

TEST(RingBuffer, ShortPopsAndPushesInterleaveAcrossTheWrap) {
  RingBuffer ring(5);
  std::vector<float> out(4);
  ASSERT_EQ(ring.push(std::vector<float>{1, 2, 3, 4}), 4u);
  // One sample (4) stays queued.
  ASSERT_EQ(ring.pop(std::span(out).first(3)), 3u);
  // Write slot 4, then wrap to 0..2; the buffer is full again.
  ASSERT_EQ(ring.push(std::vector<float>{5, 6, 7, 8, 9}), 4u);
  EXPECT_EQ(ring.filled(), 5u);
  // 9 was refused, so 8 remains after 4, 5, 6 and 7.
  ASSERT_EQ(ring.pop(out), 4u);
  EXPECT_THAT(out, ElementsAre(4, 5, 6, 7));
  ASSERT_EQ(ring.pop(out), 1u);
  EXPECT_EQ(out[0], 8);
}

TEST(RingBuffer, ResetDropsQueuedSamplesForSilence) {
  RingBuffer ring(4);
  ASSERT_EQ(ring.push(std::vector<float>{7, 7, 7}), 3u);
  // The three queued 7s are dropped, and only the two zeros remain.
  ring.reset(2);
  std::vector<float> out(4, -1.0f);
  EXPECT_EQ(ring.pop(out), 2u);
  EXPECT_THAT(out, ElementsAre(0, 0, -1, -1));
  // Five zeros cannot fit in a capacity of 4.
  EXPECT_THROW(ring.reset(5), InvariantViolation);
}

class MultiChannelRingBufferTest : public ::testing::Test {
 protected:
  // Two channels of capacity 6 with 2 zeros queued.
  MultiChannelRingBuffer rings_{2, 6, 2};
};

TEST_F(MultiChannelRingBufferTest, BlocksKeepChannelsApartAfterTheLatency) {
  PlanarBlock in(2, 3);
  for (int i = 0; i < 3; ++i) {
    in.channel(0)[i] = 1.0f + i;
    in.channel(1)[i] = 10.0f + i;
  }
  ASSERT_TRUE(rings_.push_block(in));
  PlanarBlock out(2, 4);
  // Each channel holds 2 zeros plus 3 samples; popping 4 leaves one sample (3 and 12).
  ASSERT_TRUE(rings_.pop_block(out));
  EXPECT_THAT(out.channel(0), ElementsAre(0, 0, 1, 2));
  EXPECT_THAT(out.channel(1), ElementsAre(0, 0, 10, 11));
  EXPECT_EQ(rings_.channel(0).filled(), 1u);
  EXPECT_EQ(rings_.channel(1).filled(), 1u);
}

TEST_F(MultiChannelRingBufferTest, SequentialBuffersMoveRowByRow) {
  const std::vector<float> caller = {1, 2, 3, 10, 20, 30};
  // The caller buffer holds channel rows back to back: row 0 is 1, 2, 3 and row 1 is 10, 20, 30.
  ASSERT_TRUE(rings_.push_sequential({caller.data(), 2, 3}));
  std::vector<float> back(10, -1.0f);
  // Each 5-frame row gets 2 zeros and the 3 pushed samples. The rows start at offsets 0 and 5.
  ASSERT_TRUE(rings_.pop_sequential({back.data(), 2, 5}));
  EXPECT_THAT(back, ElementsAre(0, 0, 1, 2, 3, 0, 0, 10, 20, 30));
  // A short channel reports false and leaves the rest of its row alone.
  std::fill(back.begin(), back.end(), -1.0f);
  // Both rings are empty, so nothing is written anywhere.
  EXPECT_FALSE(rings_.pop_sequential({back.data(), 2, 1}));
  EXPECT_THAT(back, ElementsAre(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
}

TEST_F(MultiChannelRingBufferTest, PushBlockReportsAnOverflow) {
  PlanarBlock block(2, 4);
  // 2 zeros plus 4 samples fill capacity 6 exactly, so a second block overflows.
  EXPECT_TRUE(rings_.push_block(block));
  EXPECT_FALSE(rings_.push_block(block));
  // Both channels stay full at 6, and the bool is the only sign of the refused push.
  EXPECT_EQ(rings_.channel(0).filled(), 6u);
  EXPECT_EQ(rings_.channel(1).filled(), 6u);
}

TEST_F(MultiChannelRingBufferTest, ResetRefillsTheLatency) {
  const std::vector<float> caller = {5, 5, 5, 5};
  ASSERT_TRUE(rings_.push_sequential({caller.data(), 2, 2}));
  // The pushed 5s are dropped and the 2 latency zeros are queued again.
  rings_.reset();
  EXPECT_EQ(rings_.channel(0).filled(), 2u);
  EXPECT_EQ(rings_.channel(1).filled(), 2u);
  PlanarBlock out(2, 2);
  // The marker proves that `pop_block` overwrote the block.
  out.channel(0)[0] = 9;
  ASSERT_TRUE(rings_.pop_block(out));
  EXPECT_THAT(out.channel(0), ElementsAre(0, 0));
  EXPECT_THAT(out.channel(1), ElementsAre(0, 0));
}

TEST(MultiChannelRingBuffer, RefusesALatencyBeyondItsCapacity) {
  // A latency of 4 zeros cannot be queued in a capacity of 3.
  EXPECT_THROW(MultiChannelRingBuffer(1, 3, 4), InvariantViolation);
}

}  // namespace
}  // namespace oxa::dsp
