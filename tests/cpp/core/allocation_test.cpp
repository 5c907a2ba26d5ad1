/*
 * Checks that processing makes no heap allocations by reading a test allocation counter around
 * many process calls. Between calls, the tests toggle bypass, change parameters and request
 * resets. The helper drives the calls with random sizes, and three tests cover a pass-through
 * model, a scripted network with a detector and mixer, and each bundled example network. These
 * tests build only when OXA_COUNTS_ALLOCATIONS is enabled.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/processor/processor.h"
#include "oxamodel/model.h"
#include "support/allocation_counter.h"
#include "support/loaded_model.h"
#include "support/scripted_network.h"

#if OXA_COUNTS_ALLOCATIONS

namespace oxa::core {
namespace {

using oxa::testing::heap_allocations;

// Runs `calls` process calls of random sizes up to `frames` (exactly
// `frames` unless variable) while `between` changes parameters from the
// audio thread's point of view; returns the allocations counted.
template <class Between>
size_t allocations_while_processing(Processor& processor, const AudioConfig& config, int calls,
                                    Between between) {
  // The buffer holds one extra frame, so the final oversized call still points at valid memory.
  std::vector<float> buffer(config.num_channels * (config.num_frames + 1));
  // A fixed seed makes both the frame sizes and the samples reproducible.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  // Zero frames is a possible size.
  std::uniform_int_distribution<size_t> size(0, config.num_frames);
  // The baseline is taken after the buffer is allocated, so only allocations made during the calls
  // are counted.
  const size_t before = heap_allocations();
  for (int call = 0; call < calls; ++call) {
    // The callback runs inside the counted region, so the parameter setters must not allocate
    // either.
    between(call);
    const size_t frames = config.allow_variable_frames ? size(rng) : config.num_frames;
    for (float& s : buffer) s = sample(rng);
    const OxaErrorCode code = processor.process(buffer.data(), config.num_channels, frames);
    if (code != OXA_SUCCESS) {
      // The count is still returned on failure, so the test reports both the bad code and the
      // allocations.
      const size_t allocations = heap_allocations() - before;
      ADD_FAILURE() << "call " << call << " returned " << code;
      return allocations;
    }
  }
  // Mismatched calls take the error path, which must not allocate either.
  processor.process(buffer.data(), config.num_channels, config.num_frames + 1);
  return heap_allocations() - before;
}

TEST(RealTime, PassThroughModelAllocatesNothingOnAnyPath) {
  auto created = Processor::create(test::load_passthrough());
  ASSERT_TRUE(created.ok());
  Processor& processor = **created;
  // This covers 44.1 kHz stereo with up to 512 frames and variable call sizes.
  const AudioConfig config{44100, 2, 512, true};
  ASSERT_EQ(processor.initialize(config), OXA_SUCCESS);
  ParameterState& parameters = *processor.parameter_state();
  EXPECT_EQ(allocations_while_processing(processor, config, 3000,
                                         [&](int call) {
                                           // Bypass flips every 100 calls, the enhancement level
                                           // cycles through 0, 1/6 and on up to 1, and a reset is
                                           // requested every 250 calls.
                                           parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS,
                                                                    (call / 100) % 2 ? 1.0f : 0.0f);
                                           parameters.set_parameter(
                                               OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL,
                                               (call % 7) / 6.0f);
                                           if (call % 250 == 0) parameters.request_reset();
                                         }),
            0u);
}

TEST(RealTime, ScriptedNetworkWithDetectorAndSmoothMixerAllocatesNothing) {
  auto script = std::make_shared<test::NetworkScript>();
  // The config enables both the VAD and a routing time range for the dynamic mixer.
  test::ConfigSpec config{.model_type = 2,
                          .vad = test::VadSpec{.sensitivity = 0.5f},
                          .dynamic_oa = test::DynamicOaSpec{.routing_time = {0, 50'000'000}}};
  auto created =
      Processor::create(test::load_passthrough({.stack_arena_size = test::scripted_stack_bytes(481),
                                                .config = config}),
                        test::scripted_slot(script));
  ASSERT_TRUE(created.ok());
  Processor& processor = **created;
  const AudioConfig audio{48000, 1, 480, false};
  ASSERT_EQ(processor.initialize(audio), OXA_SUCCESS);
  processor.vad_state()->mark_in_use();
  ParameterState& parameters = *processor.parameter_state();
  VadState& vad = *processor.vad_state();
  EXPECT_EQ(allocations_while_processing(processor, audio, 3000,
                                         [&](int call) {
                                           // The probability is 0.1 for calls 0–39, then 0.9 for
                                           // calls 40–119, and the pattern repeats every 120
                                           // calls.
                                           script->probability = (call / 40) % 3 ? 0.9f : 0.1f;
                                           parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS,
                                                                    (call / 300) % 2 ? 1.0f : 0.0f);
                                           // The hold duration switches between 0.05 s and 0.5 s
                                           // every 500 calls, which changes the hold in the middle
                                           // of the stream.
                                           vad.set_parameter(OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION,
                                                             (call / 500) % 2 ? 0.5f : 0.05f);
                                           if (call % 333 == 0) parameters.request_reset();
                                         }),
            0u);
}

class NetworkRealTime : public ::testing::TestWithParam<const char*> {};

// Every network kind steps inside its arenas: resets, bypass and parameter
// changes included, no call reaches the system allocator.
TEST_P(NetworkRealTime, BundledModelAllocatesNothing) {
  // The path is built from the example-model directory and the test parameter.
  const std::string path = std::string(OXA_EXAMPLE_MODEL_DIR) + "/" + GetParam() + ".oxamodel";
  auto model = oxamodel::LoadedModel::load(path.c_str());
  ASSERT_TRUE(model.ok()) << path;
  auto created = Processor::create(std::move(*model));
  ASSERT_TRUE(created.ok()) << created.error().message;
  Processor& processor = **created;
  // 700 frames is not a multiple of typical hop sizes, so calls cross hop boundaries.
  const AudioConfig config{48000, 2, 700, true};
  ASSERT_EQ(processor.initialize(config), OXA_SUCCESS);
  processor.vad_state()->mark_in_use();
  ParameterState& parameters = *processor.parameter_state();
  EXPECT_EQ(allocations_while_processing(processor, config, 600,
                                         [&](int call) {
                                           parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS,
                                                                    (call / 100) % 2 ? 1.0f : 0.0f);
                                           if (call % 150 == 0) parameters.request_reset();
                                         }),
            0u);
}

// Each name is the stem of a bundled model file.
INSTANTIATE_TEST_SUITE_P(Examples, NetworkRealTime,
                         ::testing::Values("random-deepfilternet-16k", "random-dfn-vad-16k",
                                           "random-fast-enhancer-16k"));

}  // namespace
}  // namespace oxa::core

#endif  // OXA_COUNTS_ALLOCATIONS
