/*
 * Checks the processor's contract for each call, using a scripted network that halves the
 * spectrum. In variable mode any chunking must match full calls, and 512-sample calls against
 * 480-sample hops must run an extra hop every fifteenth call. A reset request must match a fresh
 * processor, and wrongly sized calls must be refused without disturbing the stream. Comparisons
 * between two processors use exact equality, so the whole processing path must be deterministic.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/processor_fixture.h"

namespace oxa::core {
namespace {

// 48 kHz model with a one-frame scripted network that halves the spectrum.
std::unique_ptr<Processor> halving_processor(
    std::shared_ptr<test::NetworkScript> script = nullptr) {
  // Makes a default script when none is given, so tests that don't inspect it need not create one.
  if (!script) script = std::make_shared<test::NetworkScript>();
  script->gain = 0.5f;
  return scripted_processor({}, script);
}

TEST(ProcessorStreaming, AnyChunkingGivesTheSameStreamAsFullCalls) {
  for (const size_t frames : {480u, 512u, 100u}) {
    auto chunked = halving_processor();
    auto whole = halving_processor();
    ASSERT_EQ(chunked->initialize({48000, 2, frames, true}), OXA_SUCCESS);
    ASSERT_EQ(whole->initialize({48000, 2, frames, true}), OXA_SUCCESS);
    // Seeded with the frame count, so each case uses a fixed, repeatable sequence of chunks.
    std::mt19937 rng(frames);
    // Sizes run from 0 to frames inclusive, so both empty and full calls occur.
    std::uniform_int_distribution<size_t> size(0, frames);
    std::vector<size_t> chunks(200);
    for (size_t& chunk : chunks) chunk = size(rng);
    const Channels input{noise(20000, 7), noise(20000, 8)};
    EXPECT_EQ(stream(*chunked, input, chunks), stream(*whole, input, {frames})) << frames;
  }
}

TEST(ProcessorStreaming, FramesOf512RunTwoHopsEveryFifteenthCall) {
  auto script = std::make_shared<test::NetworkScript>();
  auto processor = halving_processor(script);
  ASSERT_EQ(processor->initialize({48000, 1, 512, false}), OXA_SUCCESS);
  // 448 samples of buffering, since gcd(512, 480) = 32, plus one hop of 480.
  EXPECT_EQ(processor->parameter_state()->output_delay(), 928u);
  std::vector<float> buffer(512, 0.25f);
  for (int call = 1; call <= 45; ++call) {
    const int before = script->steps;
    ASSERT_EQ(processor->process(buffer.data(), 1, 512), OXA_SUCCESS);
    // Fifteen calls of 512 are 7680 samples, exactly sixteen hops of 480, so the fifteenth call of
    // each cycle completes two hops.
    EXPECT_EQ(script->steps - before, call % 15 == 0 ? 2 : 1) << "call " << call;
  }
}

TEST(ProcessorStreaming, ResetRequestRestartsLikeAFreshProcessor) {
  auto reset = halving_processor();
  ASSERT_EQ(reset->initialize({48000, 2, 512, false}), OXA_SUCCESS);
  const Channels warmup{noise(512 * 7, 9), noise(512 * 7, 10)};
  stream(*reset, warmup, {512});
  // Takes effect at the next call, which then starts like a fresh processor.
  reset->parameter_state()->request_reset();

  auto fresh = halving_processor();
  ASSERT_EQ(fresh->initialize({48000, 2, 512, false}), OXA_SUCCESS);
  const Channels input{noise(512 * 10, 11), noise(512 * 10, 12)};
  const auto after_reset = stream(*reset, input, {512});
  EXPECT_EQ(after_reset, stream(*fresh, input, {512}));
  // The queue's latency of zeros, then the analysis of a silent past
  // (silent to float rounding).
  for (size_t i = 0; i < 448; ++i) ASSERT_EQ(after_reset[0][i], 0.0f) << i;
  for (size_t i = 448; i < 928; ++i) ASSERT_NEAR(after_reset[0][i], 0.0f, 1e-6f) << i;
}

TEST(ProcessorStreaming, WrongFrameCountsAreRefusedAndTheStreamCarriesOn) {
  auto faulty = halving_processor();
  auto clean = halving_processor();
  ASSERT_EQ(faulty->initialize({48000, 2, 480, false}), OXA_SUCCESS);
  ASSERT_EQ(clean->initialize({48000, 2, 480, false}), OXA_SUCCESS);
  const Channels first{noise(960, 13), noise(960, 14)};
  stream(*faulty, first, {480});
  stream(*clean, first, {480});

  struct Bad {
    uint16_t channels;
    size_t frames;
  };
  // 481 and 479 frames are wrong in fixed mode; one and three channels are wrong against the two
  // configured.
  for (const Bad bad : {Bad{2, 481}, Bad{2, 479}, Bad{1, 480}, Bad{3, 480}}) {
    std::vector<float> buffer(bad.channels * bad.frames, 0.7f);
    EXPECT_EQ(faulty->process(buffer.data(), bad.channels, bad.frames),
              OXA_ERROR_AUDIO_CONFIG_MISMATCH);
    for (float s : buffer) ASSERT_EQ(s, 0.0f) << "the declared buffer is zeroed";
  }
  const Channels next{noise(4800, 15), noise(4800, 16)};
  // Equal output afterwards shows that the refused calls left no trace in the stream state.
  EXPECT_EQ(stream(*faulty, next, {480}), stream(*clean, next, {480}));
}

TEST(ProcessorStreaming, VariableFramesAcceptUpToTheConfiguredCount) {
  auto processor = halving_processor();
  ASSERT_EQ(processor->initialize({48000, 1, 480, true}), OXA_SUCCESS);
  std::vector<float> buffer(481, 0.1f);
  // In variable mode even zero frames are accepted; only counts above the configured 480 are
  // refused.
  for (const size_t frames : {100u, 480u, 1u, 0u}) {
    EXPECT_EQ(processor->process(buffer.data(), 1, frames), OXA_SUCCESS) << frames;
  }
  EXPECT_EQ(processor->process(buffer.data(), 1, 481), OXA_ERROR_AUDIO_CONFIG_MISMATCH);
}

}  // namespace
}  // namespace oxa::core
