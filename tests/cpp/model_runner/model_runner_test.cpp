/*
 * Exercises ModelRunner::build and process with three kinds of network slot: the pass-through slot
 * from instantiate, a WindowEcho that returns the oldest window frame, and a scripted network
 * whose gain, probabilities and counters the test controls. build steps the network once as a
 * probe and then resets it, so a script's counters start at one step and one reset. process
 * rewrites the spectrum in place and returns a speech probability only when the network has one.
 * Bad networks are refused by build rather than failing later in process.
 */
#include "model_runner/model_runner.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "model_runner/instantiate.h"
#include "support/expect_invariant.h"
#include "support/loaded_model.h"
#include "support/scripted_network.h"

namespace oxa::runner {
namespace {

using Spectrum = std::vector<std::complex<float>>;

// fft_size 8: five bins.
std::shared_ptr<const oxamodel::LoadedModel> small_model(uint64_t stack_bytes = 4096) {
  // The stack arena size is the only thing callers vary; 16 bytes is too small for build to
  // succeed.
  return test::load_passthrough(
      {.stack_arena_size = stack_bytes, .config = {.fft_size = 8, .hop_size = 4}});
}

Spectrum spectrum(float base) {
  Spectrum s;
  // Bin k holds (base + k, -base - k), so with base 1 bin 3 is (4, -4).
  for (int k = 0; k < 5; ++k) s.emplace_back(base + k, -base - k);
  return s;
}

TEST(ModelRunner, PassThroughLeavesTheSpectrumAlone) {
  auto model = small_model();
  auto slot = instantiate(model->definition());
  ASSERT_TRUE(slot.ok());
  auto runner = ModelRunner::build(model->definition(), std::move(*slot));
  ASSERT_TRUE(runner.ok());
  // The pass-through slot keeps no window frames and yields no probability, so process returns
  // nothing and leaves every bin as given.
  EXPECT_EQ((*runner)->window_frames(), 0u);
  EXPECT_TRUE((*runner)->window().empty());
  EXPECT_FALSE((*runner)->has_speech_probability());
  EXPECT_EQ((*runner)->model_id(), "test-model");
  Spectrum s = spectrum(1.0f);
  EXPECT_FALSE((*runner)->process(s).has_value());
  EXPECT_EQ(s, spectrum(1.0f));
  (*runner)->reset();
}

TEST(ModelRunner, WindowKeepsTheLastFramesOldestFirst) {
  auto model = small_model();
  // The slot pairs the echo with a window of 3 frames.
  auto runner = ModelRunner::build(model->definition(), {std::make_unique<test::WindowEcho>(), 3});
  ASSERT_TRUE(runner.ok());
  std::vector<Spectrum> outputs;
  for (int hop = 1; hop <= 4; ++hop) {
    Spectrum s = spectrum(10.0f * hop);
    (*runner)->process(s);
    outputs.push_back(s);
  }
  // The echo hands back frame 0, the oldest: two hops of silence, then the
  // input two hops late.
  EXPECT_EQ(outputs[0], Spectrum(5));
  EXPECT_EQ(outputs[1], Spectrum(5));
  EXPECT_EQ(outputs[2], spectrum(10.0f));
  EXPECT_EQ(outputs[3], spectrum(20.0f));
  // A spectrum with more bins than the window has rows is refused before
  // anything is written.
  Spectrum too_long = spectrum(99.0f);
  too_long.emplace_back(1.0f, 1.0f);
  EXPECT_INVARIANT((*runner)->process(too_long), "spectrum of 6 bins exceeds the window's 5");
  // window() holds all real parts first, bin-major with 3 frames per bin, then all imaginary parts
  // from index 15. After hops 2 to 4, frame f holds base 10 * (f + 2), and the refused spectrum
  // left no trace.
  const auto window = (*runner)->window();
  for (int k = 0; k < 5; ++k) {
    for (int frame = 0; frame < 3; ++frame) {
      const float base = 10.0f * (frame + 2);
      EXPECT_EQ(window[k * 3 + frame], base + k);
      EXPECT_EQ(window[15 + k * 3 + frame], -base - k);
    }
  }
}

TEST(ModelRunner, ResetReplaysLikeAFreshRunner) {
  auto model = small_model();
  auto script = std::make_shared<test::NetworkScript>();
  script->gain = 2.0f;
  script->probabilities = {0.1f, 0.2f, 0.3f};
  // The script hands out one probability per step, so the build probe uses 0.1 and the first
  // processed hop gets 0.2.
  auto runner = ModelRunner::build(model->definition(), test::scripted_slot(script, 2));
  ASSERT_TRUE(runner.ok());
  EXPECT_EQ(script->steps, 1) << "probed once";
  EXPECT_EQ(script->resets, 1) << "and reset after the probe";
  EXPECT_TRUE((*runner)->has_speech_probability());

  Spectrum s = spectrum(1.0f);
  EXPECT_EQ((*runner)->process(s), 0.2f);
  const Spectrum first = s;
  // Gain 2 doubles bin 3 of spectrum(1): (4, -4) becomes (8, -8).
  EXPECT_EQ(first[3], std::complex<float>(8.0f, -8.0f));
  (*runner)->reset();
  EXPECT_EQ(script->resets, 2);
  // reset resets the script a second time and zeroes every window value.
  for (float w : (*runner)->window()) ASSERT_EQ(w, 0.0f);
  s = spectrum(1.0f);
  // The probability keeps advancing past the reset to 0.3, yet the spectrum matches the first hop
  // because the window restarts from zeros.
  EXPECT_EQ((*runner)->process(s), 0.3f);
  EXPECT_EQ(s, first);
}

TEST(ModelRunner, NetworksBreakingTheirInvariantsAreRefusedAtBuild) {
  auto script = std::make_shared<test::NetworkScript>();
  auto cramped = small_model(16);
  // 16 bytes of stack arena are too few for the network, so build fails.
  EXPECT_FALSE(ModelRunner::build(cramped->definition(), test::scripted_slot(script)).ok());

  // Without a column for the newest spectrum the hop would write outside
  // the window.
  auto windowless = std::make_shared<test::NetworkScript>();
  auto model = small_model();
  EXPECT_FALSE(ModelRunner::build(model->definition(), test::scripted_slot(windowless, 0)).ok());
  // The zero-frame window is refused before the network is stepped even once.
  EXPECT_EQ(windowless->steps, 0);

  auto withholding = std::make_shared<test::NetworkScript>();
  withholding->withhold_probability = true;
  auto runner = ModelRunner::build(model->definition(), test::scripted_slot(withholding));
  ASSERT_FALSE(runner.ok());
  // A network that withholds its probability is refused with this message.
  EXPECT_EQ(runner.error().message, "Model should have a VAD output");
}

}  // namespace
}  // namespace oxa::runner
