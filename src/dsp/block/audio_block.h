#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace oxa::dsp {

// One contiguous row of samples per channel, allocated once. Rows are packed
// back to back, so channel c starts at c * num_frames.
class PlanarBlock {
 public:
  PlanarBlock() = default;
  // num_channels rows of num_frames zeros.
  PlanarBlock(uint16_t num_channels, size_t num_frames);

  uint16_t num_channels() const { return num_channels_; }
  size_t num_frames() const { return num_frames_; }

  std::span<float> channel(size_t c) { return {samples_.data() + c * num_frames_, num_frames_}; }
  std::span<const float> channel(size_t c) const {
    return {samples_.data() + c * num_frames_, num_frames_};
  }

 private:
  std::vector<float> samples_;
  uint16_t num_channels_ = 0;
  size_t num_frames_ = 0;
};

// One row of samples, allocated once.
class MonoBlock {
 public:
  MonoBlock() = default;
  // num_frames zeros.
  explicit MonoBlock(size_t num_frames) : samples_(num_frames) {}

  size_t num_frames() const { return samples_.size(); }
  std::span<float> samples() { return samples_; }
  std::span<const float> samples() const { return samples_; }

 private:
  std::vector<float> samples_;
};

// A caller's buffer of num_channels rows of num_frames samples, channel after
// channel. Borrowed: the view must not outlive the buffer. T is float or
// const float.
template <class T>
class SequentialView {
 public:
  SequentialView(T* data, size_t num_channels, size_t num_frames)
      : data_(data), num_channels_(num_channels), num_frames_(num_frames) {}

  size_t num_channels() const { return num_channels_; }
  size_t num_frames() const { return num_frames_; }
  std::span<T> channel(size_t c) const { return {data_ + c * num_frames_, num_frames_}; }

 private:
  T* data_;
  size_t num_channels_;
  size_t num_frames_;
};

}  // namespace oxa::dsp
