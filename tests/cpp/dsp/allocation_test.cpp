/*
 * Checks that the transforms and block operations used on the audio path make no heap allocation
 * once built. The tests are compiled only when `OXA_COUNTS_ALLOCATIONS` is set. Each test reads
 * `heap_allocations()` after all setup, runs the operations, and expects the difference to be
 * zero. The first test confirms the counter also sees allocations made inside FFTW, so a zero
 * elsewhere is meaningful.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/block/channel_mix.h"
#include "dsp/block/delay_line.h"
#include "dsp/block/multi_channel_ring_buffer.h"
#include "dsp/signals.h"
#include "dsp/stft/aligned_vector.h"
#include "dsp/stft/fftw_plan.h"
#include "dsp/stft/real_fft.h"
#include "dsp/stft/virtual_rate.h"
#include "support/allocation_counter.h"

#if OXA_COUNTS_ALLOCATIONS

namespace oxa::dsp {
namespace {

using oxa::testing::heap_allocations;

// Without this check, a counter blind to shared-library allocations would let every
// zero-allocation test below pass.
TEST(AllocationCounter, SeesAllocationsInsideSharedLibraries) {
  std::vector<float> in(64);
  std::vector<Complex> out(33);
  const size_t before = heap_allocations();
  // FFTW's planner allocates its plan with its own malloc calls.
  const FftwPlan plan = plan_real_forward(64, in.data(), out.data());
  // The count is read while `plan` is still alive, so only the planner's allocations fall between
  // the two readings.
  EXPECT_GE(heap_allocations() - before, 2u);
}

class StftAllocation : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StftAllocation, ForwardInverseAndResetAllocateNothing) {
  // A 960-point, 480-hop model at 48 kHz, run at each stream rate below.
  auto stft = VirtualRateStft::create(960, 480, GetParam(), 48000);
  ASSERT_TRUE(stft) << stft.error().message;
  const std::vector<float> input = testing::noise(stft->stream_hop(), 5);
  std::vector<float> output(stft->stream_hop());
  std::vector<Complex> spectrum(stft->spectrum_size());

  // Taken after the transform and its buffers exist, so only `forward`, `inverse` and `reset` are
  // measured.
  const size_t before = heap_allocations();
  for (int hop = 0; hop < 8; ++hop) {
    stft->forward(input, spectrum);
    stft->inverse(spectrum, output);
  }
  // `reset` is inside the measured window, so it must not allocate either.
  stft->reset();
  EXPECT_EQ(heap_allocations() - before, 0u);
}

// Both transform paths: FFTW's own real transforms (even, small primes) and
// the chirp-z path (odd 441, prime 881).
INSTANTIATE_TEST_SUITE_P(StreamRates, StftAllocation,
                         ::testing::Values(8000, 22050, 44099, 44100, 48000, 192000));

TEST(RealFftAllocation, NoSizeUpTo4096AllocatesWhileRunning) {
  // Every transform size a 960-point model reaches between 8 and 192 kHz,
  // and then some: which path a size takes must never matter.
  std::vector<size_t> allocating;
  // Each size is created and its buffers are built outside the measured window; only one forward
  // and one inverse transform are counted.
  for (size_t size = 1; size <= 4096; ++size) {
    auto fft = RealFft::create(size);
    ASSERT_TRUE(fft) << size;
    AlignedVector<float> signal(size, 1.0f);
    AlignedVector<Complex> bins(fft->num_bins());
    const size_t before = heap_allocations();
    fft->forward(signal, bins);
    fft->inverse(bins, signal);
    // Failing sizes are collected instead of asserted one by one, so a single run reports how many
    // sizes allocate.
    if (heap_allocations() != before) allocating.push_back(size);
  }
  // Google Test streams the message only on failure, so `front()` is read only when the vector is
  // not empty.
  EXPECT_TRUE(allocating.empty()) << allocating.size() << " sizes allocate, the first "
                                  << allocating.front();
}

TEST(BlockAllocation, RingDelayAndMixOperationsAllocateNothing) {
  // Two channels of capacity 16 with 3 zeros queued. The delay line also has two channels.
  MultiChannelRingBuffer rings(2, 16, 3);
  DelayLine line(2, 16, 5);
  PlanarBlock block(2, 4);
  MonoBlock mono(4);
  std::vector<float> caller(8, 0.5f);

  const size_t before = heap_allocations();
  for (int round = 0; round < 4; ++round) {
    // Each round pushes four frames per channel and pops four, so the fill returns to the 3 queued
    // zeros and never nears capacity 16.
    EXPECT_TRUE(rings.push_sequential({caller.data(), 2, 4}));
    EXPECT_TRUE(rings.pop_block(block));
    downmix(block, mono);
    line.process(block);
    mix(mono, block, 0.5f);
    EXPECT_TRUE(rings.push_block(block));
    EXPECT_TRUE(rings.pop_sequential({caller.data(), 2, 4}));
  }
  rings.reset();
  line.reset();
  EXPECT_EQ(heap_allocations() - before, 0u);
}

}  // namespace
}  // namespace oxa::dsp

#endif  // OXA_COUNTS_ALLOCATIONS
