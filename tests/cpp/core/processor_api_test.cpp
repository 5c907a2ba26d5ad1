/*
 * Exercises the processor's C API over a passthrough model. The functions refuse null arguments,
 * processing is refused until a successful initialize and on a frame-count mismatch, and parameter
 * ids are routed to fixed slots with range checks. Processor and VAD contexts stay usable after
 * their processor is destroyed, and a network failure mid-stream returns the processor to the
 * uninitialized state. The fixture gives each test a fresh processor over a fresh model handle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/api/model_handle.h"
#include "core/api/processor_handle.h"
#include "core/processor_fixture.h"
#include "oxa/oxa.h"

namespace oxa::core {
namespace {

// Wraps a passthrough model built from `config` in a C handle; the default is a plain passthrough.
OxaModel model_handle(const test::ConfigSpec& config = {}) {
  return OxaModel{test::load_passthrough({.config = config})};
}

// `model_` is built by its member initializer before SetUp creates the processor from it; TearDown
// destroys only the processor.
class ProcessorApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(oxa_processor_create(&processor_, &model_, nullptr), 0); }
  void TearDown() override { oxa_processor_destroy(processor_); }

  OxaModel model_ = model_handle();
  OxaProcessor* processor_ = nullptr;
};

TEST_F(ProcessorApi, NullArgumentsAreRefusedAndDestroyAcceptsNull) {
  OxaProcessor* out = nullptr;
  OxaProcessorContext* context = nullptr;
  OxaVadContext* vad = nullptr;
  float value = 0.0f;
  bool flag = false;
  size_t delay = 0;
  std::vector<float> audio(480);
  EXPECT_EQ(oxa_processor_create(nullptr, &model_, nullptr), OXA_ERROR_NULL_POINTER);
  // A failed create leaves `out` null.
  EXPECT_EQ(oxa_processor_create(&out, nullptr, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(oxa_processor_initialize(nullptr, 48000, 1, 480, false), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_process_sequential(nullptr, audio.data(), 1, 480),
            OXA_ERROR_NULL_POINTER);
  // The processor is not yet initialized here, yet the null buffer still gives
  // OXA_ERROR_NULL_POINTER, so the null check comes before the initialization check.
  EXPECT_EQ(oxa_processor_process_sequential(processor_, nullptr, 1, 480), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_get_processor_context(nullptr, processor_), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_get_processor_context(&context, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_get_vad_context(nullptr, processor_), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_get_vad_context(&vad, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_get_output_delay(nullptr, &delay), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_context_set_parameter(nullptr, 0, 0.0f), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_context_get_parameter(nullptr, 0, &value), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_context_reset(nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_vad_context_is_speech_detected(nullptr, &flag), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_vad_context_set_parameter(nullptr, 0, 0.0f), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_vad_context_get_parameter(nullptr, 0, &value), OXA_ERROR_NULL_POINTER);

  // Valid contexts for the second half, which passes null only as the output pointer.
  ASSERT_EQ(oxa_processor_get_processor_context(&context, processor_), OXA_SUCCESS);
  ASSERT_EQ(oxa_processor_get_vad_context(&vad, processor_), OXA_SUCCESS);
  EXPECT_EQ(oxa_get_output_delay(context, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_processor_context_get_parameter(context, 0, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_vad_context_is_speech_detected(vad, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_vad_context_get_parameter(vad, 0, nullptr), OXA_ERROR_NULL_POINTER);
  oxa_processor_context_destroy(context);
  oxa_vad_context_destroy(vad);

  // The destroy functions accept null.
  oxa_processor_destroy(nullptr);
  oxa_processor_context_destroy(nullptr);
  oxa_vad_context_destroy(nullptr);
}

TEST_F(ProcessorApi, LifeCycleCodes) {
  // 481 samples, so the 481-frame mismatch call below stays inside the buffer.
  std::vector<float> audio(481, 0.5f);  // room for the mismatched call
  EXPECT_EQ(oxa_processor_process_sequential(processor_, audio.data(), 1, 480),
            OXA_ERROR_NOT_INITIALIZED);
  // A refused call leaves the audio as it was.
  EXPECT_EQ(audio[0], 0.5f) << "untouched";
  // 7999 Hz is just below the lowest accepted rate; 8000 Hz initializes in the config tests.
  EXPECT_EQ(oxa_processor_initialize(processor_, 7999, 1, 480, false),
            OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED);
  ASSERT_EQ(oxa_processor_initialize(processor_, 48000, 1, 480, false), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_process_sequential(processor_, audio.data(), 1, 480), OXA_SUCCESS);
  // The processor was initialized for 480 frames, so 481 frames on the same channel count is a
  // mismatch.
  EXPECT_EQ(oxa_processor_process_sequential(processor_, audio.data(), 1, 481),
            OXA_ERROR_AUDIO_CONFIG_MISMATCH);
}

// Model type 2 with no VAD config cannot be run; through the C API this becomes
// OXA_ERROR_MODEL_INVALID and leaves `processor` null.
TEST(ProcessorApiCreate, UnrunnableModelGivesModelInvalid) {
  const OxaModel model = model_handle({.model_type = 2});
  OxaProcessor* processor = nullptr;
  EXPECT_EQ(oxa_processor_create(&processor, &model, nullptr), OXA_ERROR_MODEL_INVALID);
  EXPECT_EQ(processor, nullptr);
}

TEST_F(ProcessorApi, ParameterRangesAndIds) {
  OxaProcessorContext* context = nullptr;
  ASSERT_EQ(oxa_processor_get_processor_context(&context, processor_), OXA_SUCCESS);
  float value = -1.0f;
  // Reads one parameter, expects success and returns the value that was read.
  const auto get = [&](uint32_t id) {
    EXPECT_EQ(oxa_processor_context_get_parameter(context, id, &value), OXA_SUCCESS);
    return value;
  };
  const uint32_t level = OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL;
  const uint32_t bypass = OXA_PROCESSOR_PARAMETER_BYPASS;
  EXPECT_EQ(get(level), 1.0f);
  EXPECT_EQ(oxa_processor_context_set_parameter(context, level, 0.4f), OXA_SUCCESS);
  // The enhancement level and bypass both refuse values above 1, values below 0 and NaN.
  for (const float bad : {1.5f, -0.1f, std::nanf("")}) {
    EXPECT_EQ(oxa_processor_context_set_parameter(context, level, bad),
              OXA_ERROR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(oxa_processor_context_set_parameter(context, bypass, bad),
              OXA_ERROR_PARAMETER_OUT_OF_RANGE);
  }
  // Refused sets leave the earlier values in place.
  EXPECT_EQ(get(level), 0.4f);
  EXPECT_EQ(get(bypass), 0.0f);
  EXPECT_EQ(oxa_processor_context_set_parameter(context, bypass, 0.3f), OXA_SUCCESS);
  // Bypass stores 0.3 as 1.0.
  EXPECT_EQ(get(bypass), 1.0f);
  // Id 7 reads and writes the bypass slot, as the checks below confirm, and leaves the level
  // unchanged.
  EXPECT_EQ(get(7), 1.0f) << "unknown ids address bypass";
  EXPECT_EQ(oxa_processor_context_set_parameter(context, 7, 0.0f), OXA_SUCCESS);
  EXPECT_EQ(get(bypass), 0.0f);
  EXPECT_EQ(get(level), 0.4f);
  oxa_processor_context_destroy(context);
}

TEST_F(ProcessorApi, VadParametersThroughTheContext) {
  OxaVadContext* vad = nullptr;
  ASSERT_EQ(oxa_processor_get_vad_context(&vad, processor_), OXA_SUCCESS);
  float value = 0.0f;
  // A sensitivity of 0.5 is out of range, although 3.0 and 6.0 are accepted elsewhere.
  EXPECT_EQ(oxa_vad_context_set_parameter(vad, OXA_VAD_PARAMETER_SENSITIVITY, 0.5f),
            OXA_ERROR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(oxa_vad_context_set_parameter(vad, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, 3.0f),
            OXA_SUCCESS);
  // The speech hold is capped at 3.0, the maximum hold shown in the config tests.
  EXPECT_EQ(oxa_vad_context_set_parameter(vad, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, 3.001f),
            OXA_ERROR_PARAMETER_OUT_OF_RANGE);
  // A set with id 9 writes the minimum speech duration, which reads back as 0.25.
  EXPECT_EQ(oxa_vad_context_set_parameter(vad, 9, 0.25f), OXA_SUCCESS);
  EXPECT_EQ(oxa_vad_context_get_parameter(vad, OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION, &value),
            OXA_SUCCESS);
  EXPECT_EQ(value, 0.25f);
  EXPECT_EQ(oxa_vad_context_get_parameter(vad, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, &value),
            OXA_SUCCESS);
  EXPECT_EQ(value, 3.0f);
  value = -1.0f;
  // A get with id 3 fails, and the output value is left untouched.
  EXPECT_EQ(oxa_vad_context_get_parameter(vad, 3, &value), OXA_ERROR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(value, -1.0f);
  oxa_vad_context_destroy(vad);
}

TEST(ProcessorApiContexts, OutliveTheirProcessor) {
  OxaModel model = model_handle();
  OxaProcessor* processor = nullptr;
  ASSERT_EQ(oxa_processor_create(&processor, &model, nullptr), OXA_SUCCESS);
  // Dropping the handle's reference leaves the processor as the model's only holder.
  model.model.reset();  // the processor keeps its own reference
  OxaProcessorContext* context = nullptr;
  OxaVadContext* vad = nullptr;
  ASSERT_EQ(oxa_processor_get_processor_context(&context, processor), OXA_SUCCESS);
  ASSERT_EQ(oxa_processor_get_vad_context(&vad, processor), OXA_SUCCESS);
  size_t delay = 0;
  EXPECT_EQ(oxa_get_output_delay(context, &delay), OXA_SUCCESS);
  // The delay can be read before initialize; initializing at 48 kHz with 512 frames changes it to
  // 928.
  EXPECT_EQ(delay, 480u);
  ASSERT_EQ(oxa_processor_initialize(processor, 48000, 1, 512, false), OXA_SUCCESS);
  EXPECT_EQ(oxa_get_output_delay(context, &delay), OXA_SUCCESS);
  EXPECT_EQ(delay, 928u);

  // Loud noise through the energy detector until it reports speech.
  bool speech = false;
  // At most ten calls of noise, each from a different seed, until the energy detector reports
  // speech.
  for (uint32_t call = 0; call < 10 && !speech; ++call) {
    auto audio = noise(512, call);
    ASSERT_EQ(oxa_processor_process_sequential(processor, audio.data(), 1, 512), OXA_SUCCESS);
    ASSERT_EQ(oxa_vad_context_is_speech_detected(vad, &speech), OXA_SUCCESS);
  }
  ASSERT_TRUE(speech);
  // The processor is destroyed here, but both contexts are still used below.
  oxa_processor_destroy(processor);

  speech = false;
  EXPECT_EQ(oxa_vad_context_is_speech_detected(vad, &speech), OXA_SUCCESS);
  // The context keeps the last decision made before the processor went away.
  EXPECT_TRUE(speech) << "the last decision";
  // Sets, a reset and a delay read still succeed on the orphaned contexts, and the delay stays at
  // 928.
  EXPECT_EQ(oxa_vad_context_set_parameter(vad, OXA_VAD_PARAMETER_SENSITIVITY, 3.0f), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_context_set_parameter(context, 0, 1.0f), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_context_reset(context), OXA_SUCCESS);
  EXPECT_EQ(oxa_get_output_delay(context, &delay), OXA_SUCCESS);
  EXPECT_EQ(delay, 928u);
  oxa_processor_context_destroy(context);
  oxa_vad_context_destroy(vad);
}

TEST(ProcessorApiFailures, ANetworkFailingMidStreamGivesInternalErrorAndNeedsInitialize) {
  auto script = std::make_shared<test::NetworkScript>();
  // A scripted VAD network whose behavior the test switches between calls through `script`.
  OxaProcessor processor{
      scripted_processor({.model_type = 2, .vad = test::VadSpec{.sensitivity = 0.5f}}, script)};
  ASSERT_EQ(oxa_processor_initialize(&processor, 48000, 1, 480, false), OXA_SUCCESS);
  std::vector<float> audio(480, 0.1f);
  ASSERT_EQ(oxa_processor_process_sequential(&processor, audio.data(), 1, 480), OXA_SUCCESS);
  // Makes the network withhold its speech probability on the next hop.
  script->withhold_probability = true;
  EXPECT_EQ(oxa_processor_process_sequential(&processor, audio.data(), 1, 480), OXA_ERROR_INTERNAL);
  // After the internal error the processor counts as uninitialized, so it refuses audio until
  // initialize is called again.
  EXPECT_EQ(oxa_processor_process_sequential(&processor, audio.data(), 1, 480),
            OXA_ERROR_NOT_INITIALIZED);
  script->withhold_probability = false;
  ASSERT_EQ(oxa_processor_initialize(&processor, 48000, 1, 480, false), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_process_sequential(&processor, audio.data(), 1, 480), OXA_SUCCESS);
}

}  // namespace
}  // namespace oxa::core
