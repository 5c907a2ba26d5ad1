/*
 * Fans block operations out to one RingBuffer per channel through move_rows, which pairs rings
 * with rows up to the smaller channel count and reports whether each row moved whole. The four
 * push and pop entry points differ only in where the rows come from, a planar block or a caller's
 * sequential buffer.
 */
#include "dsp/block/multi_channel_ring_buffer.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::dsp {
namespace {

// Moves row c of `rows` through ring c with `move` (a push or a pop) for every
// channel both have; true when every row moved whole.
template <class Rows, class Move>
bool move_rows(std::vector<RingBuffer>& rings, Rows&& rows, Move move) {
  bool complete = true;
  // Extra rings or extra rows are left untouched and do not make the result false.
  const size_t count = std::min<size_t>(rings.size(), rows.num_channels());
  for (size_t c = 0; c < count; ++c) {
    const auto row = rows.channel(c);
    // The &= does not short-circuit, so every channel is moved even after one comes up short.
    complete &= move(rings[c], row) == row.size();
  }
  return complete;
}

constexpr auto push = [](RingBuffer& ring, std::span<const float> row) { return ring.push(row); };
constexpr auto pop = [](RingBuffer& ring, std::span<float> row) { return ring.pop(row); };

}  // namespace

MultiChannelRingBuffer::MultiChannelRingBuffer(size_t num_channels, size_t capacity, size_t latency)
    : channels_(num_channels, RingBuffer(capacity)), latency_(latency) {
  OXA_INVARIANT(latency <= capacity, "a latency of %zu does not fit a ring of capacity %zu",
                latency, capacity);
  // Queues the latency of zeros, so the first pops after construction return that many zeros
  // before any pushed sample.
  reset();
}

void MultiChannelRingBuffer::reset() {
  for (RingBuffer& ring : channels_) ring.reset(latency_);
}

bool MultiChannelRingBuffer::push_block(const PlanarBlock& block) {
  return move_rows(channels_, block, push);
}

bool MultiChannelRingBuffer::push_sequential(SequentialView<const float> buffer) {
  return move_rows(channels_, buffer, push);
}

bool MultiChannelRingBuffer::pop_block(PlanarBlock& block) {
  return move_rows(channels_, block, pop);
}

bool MultiChannelRingBuffer::pop_sequential(SequentialView<float> buffer) {
  return move_rows(channels_, buffer, pop);
}

}  // namespace oxa::dsp
