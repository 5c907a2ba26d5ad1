/*
 * Tests SmoothMixer on its own: how it derives the gate and the dry/wet share from its settings,
 * hop size, rate and enhancement level, how its gain ramps toward the gate's target within and
 * across hops, and how reset clears it. Each process call mixes one hop of dry and processed
 * samples into the processed buffer, so the tests read the mix from there.
 */
#include "core/mixing/smooth_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace oxa::core {
namespace {

// Durations are given in nanoseconds.
constexpr uint64_t kMs = 1'000'000;

SmoothMixerSettings settings(uint64_t smoothing_time) {
  return {.smoothing_time = smoothing_time,
          .gate_minimum_speech_duration = 0,
          .gate_hold_duration = 30 * kMs,
          .vad_threshold_low_clip = 0.2f,
          .vad_threshold_max = 0.6f,
          .max_dry_wet = 0.8f};
}

struct Hop {
  std::vector<float> dry, processed;
};

Hop hop(size_t n, float dry, float processed) {
  return {std::vector<float>(n, dry), std::vector<float>(n, processed)};
}

TEST(SmoothMixer, BuildsItsGateAndRampFromTheStream) {
  SmoothMixer mixer(settings(10 * kMs), 480, 48000, 0.25f);
  EXPECT_EQ(mixer.gate().window(), 6u);
  EXPECT_EQ(mixer.gate().majority(), 3u);
  EXPECT_FLOAT_EQ(mixer.gate().threshold(), 0.3f);  // 0.6 × √0.25
  // The dry/wet share is max_dry_wet times the level: 0.8 × 0.25 = 0.2.
  EXPECT_FLOAT_EQ(mixer.dry_wet(), 0.2f);
  // At level 0.01 the threshold 0.6 × √0.01 = 0.06 falls below the 0.2 low clip, and the share
  // becomes 0.8 × 0.01 = 0.008.
  mixer.track_enhancement_level(0.01f);
  EXPECT_FLOAT_EQ(mixer.gate().threshold(), 0.2f) << "clipped below";
  EXPECT_FLOAT_EQ(mixer.dry_wet(), 0.008f);
}

TEST(SmoothMixer, ThresholdWithoutANumberKeepsTheGateShut) {
  SmoothMixerSettings undefined = settings(0);
  undefined.vad_threshold_low_clip = std::nanf("");
  undefined.vad_threshold_max = std::nanf("");
  SmoothMixer mixer(undefined, 480, 48000, 1.0f);
  EXPECT_TRUE(std::isnan(mixer.gate().threshold()));
  Hop h = hop(480, 0.5f, 1.0f);
  mixer.process(h.dry, h.processed, 0.9f);
  EXPECT_FALSE(mixer.decision()) << "no probability exceeds NaN";
  // With the gate shut the output is silent, even though the dry hop was 0.5.
  EXPECT_EQ(h.processed[0], 0.0f);
}

TEST(SmoothMixer, RampLandsOnTheTargetWithinAHop) {
  // 10 samples of ramp at 1 kHz... expressed at 48 kHz: r = 10.
  const uint64_t ten_samples = 10'000'000'000ull / 48000;
  SmoothMixer mixer(settings(ten_samples + 1), 480, 48000, 1.0f);
  Hop h = hop(480, 0.0f, 1.0f);
  mixer.process(h.dry, h.processed, 0.9f);
  // Each sample keeps c of the remaining distance to the target, so after r = 10 samples only 1%
  // would remain.
  const float c = std::pow(0.01f, 1.0f / 10.0f);
  const float wet = 0.8f;
  // Dry is zero, so the output is the gain × 0.8.
  EXPECT_FLOAT_EQ(h.processed[0], wet * (1.0f - c));
  EXPECT_FLOAT_EQ(h.processed[1], wet * ((1.0f - c) * c + (1.0f - c)));
  EXPECT_LT(h.processed[8], wet);
  EXPECT_EQ(h.processed[9], wet) << "the r-th sample lands on the target";
  EXPECT_EQ(h.processed[479], wet);
  EXPECT_EQ(mixer.gain(), 1.0f);
}

TEST(SmoothMixer, LongRampStaysOnTheExponentialAcrossHops) {
  SmoothMixer mixer(settings(100 * kMs), 480, 48000, 1.0f);  // r = 4800 > E
  for (int i = 0; i < 3; ++i) {
    Hop h = hop(480, 0.0f, 1.0f);
    mixer.process(h.dry, h.processed, 0.9f);
  }
  const float c = std::pow(0.01f, 1.0f / 4800.0f);
  // Three hops are 1440 of the 4800 ramp samples, so the gain is still short of 1.
  EXPECT_NEAR(mixer.gain(), 1.0f - std::pow(c, 1440.0f), 1e-3f);
  EXPECT_LT(mixer.gain(), 0.99f);
}

TEST(SmoothMixer, ZeroLengthRampJumpsToTheTarget) {
  SmoothMixer mixer(settings(0), 480, 48000, 1.0f);
  Hop h = hop(480, 0.5f, 1.0f);
  mixer.process(h.dry, h.processed, 0.9f);
  EXPECT_EQ(mixer.gain(), 1.0f);
  // 0.8 × 1.0 processed plus 0.2 × 0.5 dry = 0.9.
  EXPECT_FLOAT_EQ(h.processed[0], 0.8f * 1.0f + 0.2f * 0.5f);
  for (int i = 0; i < 4; ++i) {
    h = hop(480, 0.5f, 1.0f);
    mixer.process(h.dry, h.processed, 0.0f);
  }
  EXPECT_EQ(mixer.gain(), 0.0f) << "silent once the gate closed";
  EXPECT_EQ(h.processed[0], 0.0f);
}

TEST(SmoothMixer, EnhancementLevelZeroGivesTheGatedDrySignal) {
  SmoothMixer mixer(settings(0), 480, 48000, 0.0f);
  Hop h;
  for (int i = 0; i < 3; ++i) {
    h = hop(480, 0.5f, 1.0f);
    mixer.process(h.dry, h.processed, 0.3f);  // above the threshold clipped to 0.2
    EXPECT_EQ(h.processed[0], 0.5f);
  }
  for (int i = 0; i < 4; ++i) {
    h = hop(480, 0.5f, 1.0f);
    mixer.process(h.dry, h.processed, 0.1f);
    // Three of the last six hops were active until the fourth quiet one.
    EXPECT_EQ(h.processed[0], i < 3 ? 0.5f : 0.0f) << "quiet hop " << i;
  }
}

TEST(SmoothMixer, ResetSilencesAndForgetsTheGate) {
  SmoothMixer mixer(settings(0), 480, 48000, 1.0f);
  Hop h = hop(480, 0.5f, 1.0f);
  mixer.process(h.dry, h.processed, 0.9f);
  mixer.reset();
  EXPECT_EQ(mixer.gain(), 0.0f);
  EXPECT_EQ(mixer.target(), 0.0f);
  h = hop(480, 0.5f, 1.0f);
  // After reset, a quiet hop finds no earlier active hops to make a majority.
  mixer.process(h.dry, h.processed, 0.0f);
  EXPECT_FALSE(mixer.decision()) << "no majority remembered";
}

}  // namespace
}  // namespace oxa::core
