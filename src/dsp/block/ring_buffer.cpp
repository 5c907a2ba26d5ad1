/*
 * Stores samples in a fixed array with read and write indices that wrap at twice the capacity;
 * runs maps an index to its slot and splits each copy at the array end into at most two spans.
 */
#include "dsp/block/ring_buffer.h"

#include <algorithm>

#include "base/invariant.h"

namespace oxa::dsp {

size_t RingBuffer::push(std::span<const float> samples) {
  // Takes only what fits; the caller learns from the returned count how many samples were dropped.
  const size_t count = std::min(samples.size(), free_space());
  const auto [first, second] = runs(write_, count);
  std::copy_n(samples.data(), first.size(), first.data());
  std::copy_n(samples.data() + first.size(), second.size(), second.data());
  write_ = advance(write_, count);
  return count;
}

size_t RingBuffer::pop(std::span<float> destination) {
  const size_t count = std::min(destination.size(), filled());
  const auto [first, second] = runs(read_, count);
  std::copy(first.begin(), first.end(), destination.data());
  std::copy(second.begin(), second.end(), destination.data() + first.size());
  read_ = advance(read_, count);
  return count;
}

void RingBuffer::reset(size_t silence) {
  OXA_INVARIANT(silence <= capacity(), "%zu samples of silence exceed a ring of capacity %zu",
                silence, capacity());
  // Only the first silence slots are zeroed; the rest of the storage keeps old samples that lie
  // outside the queued range.
  std::fill_n(storage_.begin(), silence, 0.0f);
  read_ = 0;
  write_ = silence;
}

std::pair<std::span<float>, std::span<float>> RingBuffer::runs(size_t index, size_t count) {
  // Example: capacity 8, index 13 and count 5 give slot 5, a first run of slots 5..7 and a second
  // of slots 0..1.
  const size_t slot = index < capacity() ? index : index - capacity();
  const size_t first = std::min(count, capacity() - slot);
  return {std::span(storage_).subspan(slot, first), std::span(storage_).first(count - first)};
}

size_t RingBuffer::advance(size_t index, size_t count) const {
  index += count;
  // With count at most the capacity, one subtraction keeps the index below twice the capacity.
  return index >= 2 * capacity() ? index - 2 * capacity() : index;
}

}  // namespace oxa::dsp
