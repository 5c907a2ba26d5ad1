#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/processor/processor.h"
#include "support/loaded_model.h"
#include "support/scripted_network.h"

namespace oxa::core {

// One signal per channel.
using Channels = std::vector<std::vector<float>>;

inline std::unique_ptr<Processor> passthrough_processor(const test::ConfigSpec& config = {}) {
  auto processor = Processor::create(test::load_passthrough({.config = config}));
  EXPECT_TRUE(processor.ok()) << (processor.ok() ? "" : processor.error().message);
  return std::move(*processor);
}

// A processor around a ScriptedNetwork driven by `script`.
inline std::unique_ptr<Processor> scripted_processor(
    const test::ConfigSpec& config, const std::shared_ptr<test::NetworkScript>& script) {
  auto model = test::load_passthrough(
      {.stack_arena_size = test::scripted_stack_bytes(config.fft_size / 2 + 1), .config = config});
  auto processor = Processor::create(std::move(model), test::scripted_slot(script));
  EXPECT_TRUE(processor.ok()) << (processor.ok() ? "" : processor.error().message);
  return std::move(*processor);
}

inline std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> samples(n);
  for (float& s : samples) s = dist(rng);
  return samples;
}

// Feeds `input` through in calls of the given sizes (cycled) and returns
// the output stream, as long as the input; every call must succeed. The
// last call is padded with silence to its full size. `before_call(call)`
// runs before each call.
inline Channels stream(Processor& processor, const Channels& input,
                       const std::vector<size_t>& call_sizes,
                       const std::function<void(size_t)>& before_call = {}) {
  const size_t channels = input.size();
  const size_t length = input[0].size();
  Channels output(channels);
  std::vector<float> buffer;
  for (size_t call = 0, position = 0; position < length; ++call) {
    if (before_call) before_call(call);
    const size_t frames = call_sizes[call % call_sizes.size()];
    const size_t available = std::min(frames, length - position);
    buffer.assign(channels * frames, 0.0f);
    for (size_t c = 0; c < channels; ++c) {
      std::copy_n(input[c].begin() + position, available, buffer.begin() + c * frames);
    }
    EXPECT_EQ(processor.process(buffer.data(), static_cast<uint16_t>(channels), frames),
              OXA_SUCCESS);
    for (size_t c = 0; c < channels; ++c) {
      output[c].insert(output[c].end(), buffer.begin() + c * frames,
                       buffer.begin() + c * frames + available);
    }
    position += available;
  }
  return output;
}

// `signal` delayed by `delay` samples, same length.
inline std::vector<float> delayed(const std::vector<float>& signal, size_t delay) {
  std::vector<float> out(signal.size(), 0.0f);
  for (size_t i = delay; i < signal.size(); ++i) out[i] = signal[i - delay];
  return out;
}

}  // namespace oxa::core
