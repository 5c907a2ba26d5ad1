#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace oxa::dsp {

// Single-channel FIFO of a fixed capacity. The read and write indices count
// modulo 2 * capacity, which tells a full buffer from an empty one without a
// separate counter. Nothing after construction allocates; one thread at a time.
class RingBuffer {
 public:
  explicit RingBuffer(size_t capacity) : storage_(capacity) {}

  size_t capacity() const { return storage_.size(); }
  size_t filled() const {
    return write_ >= read_ ? write_ - read_ : write_ + 2 * capacity() - read_;
  }
  size_t free_space() const { return capacity() - filled(); }

  // Appends min(samples.size(), free_space()) samples and returns that count;
  // never overwrites unread samples.
  size_t push(std::span<const float> samples);
  // Moves the oldest min(destination.size(), filled()) samples into
  // destination and returns that count.
  size_t pop(std::span<float> destination);
  // Empties the buffer, then queues `silence` zeros (at most capacity).
  void reset(size_t silence);

 private:
  // The storage runs holding `count` slots from `index` on: up to the end of
  // storage, then from its start.
  std::pair<std::span<float>, std::span<float>> runs(size_t index, size_t count);
  size_t advance(size_t index, size_t count) const;

  std::vector<float> storage_;
  size_t read_ = 0;
  size_t write_ = 0;
};

}  // namespace oxa::dsp
