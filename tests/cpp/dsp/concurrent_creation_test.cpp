#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include "dsp/round_trip.h"
#include "dsp/signals.h"
#include "dsp/stft/virtual_rate.h"

namespace oxa::dsp {
namespace {

// Processors are created and destroyed on whichever threads the host likes;
// planning and destroying transforms must not race.
TEST(ConcurrentCreation, StftsBuiltOnManyThreadsAllReconstruct) {
  constexpr uint32_t kRates[] = {8000, 16000, 22050, 44099, 44100, 48000, 96000, 192000};
  constexpr size_t kThreads = 4;
  constexpr size_t kRounds = 16;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (size_t id = 0; id < kThreads; ++id) {
    threads.emplace_back([id, &kRates, &failures] {
      for (size_t round = 0; round < kRounds; ++round) {
        const uint32_t rate = kRates[(id + round) % std::size(kRates)];
        auto stft = VirtualRateStft::create(960, 480, rate, 48000);
        if (!stft) {
          ++failures;
          continue;
        }
        // A 1 kHz tone is inside the band at every rate: once the frames
        // are full it comes back delayed by w - E.
        const size_t w = stft->virtual_fft_size();
        const size_t delay = w - stft->stream_hop();
        std::vector<float> input(stft->stream_hop() * (w / stft->stream_hop() + 4), 0.0f);
        testing::add_tone(input, 1000.0, rate, 0.5f);
        const auto output = testing::round_trip(*stft, input);
        for (size_t t = delay + w; t < output.size(); ++t) {
          if (std::abs(output[t] - input[t - delay]) > 1e-4f) {
            ++failures;
            break;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace oxa::dsp
