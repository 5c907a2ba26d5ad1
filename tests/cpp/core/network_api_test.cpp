// The bundled network models through the C-level API alone, on a stereo
// stream at three times the models' rate.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "oxa/oxa.h"
#include "support/model_encoder.h"

namespace {

constexpr uint32_t kRate = 48000;  // the models are 16 kHz: hops of 160 become 480
constexpr uint16_t kChannels = 2;
constexpr size_t kHop = 480;
constexpr size_t kCalls = 40;

struct Stream {
  std::vector<float> output;  // every call's output, one after another
  bool speech = false;
  size_t delay = 0;
};

// Runs kCalls hop-sized calls of a decaying chirp in both channels.
Stream run(const std::string& path, float sensitivity) {
  OxaModel* model = nullptr;
  OxaProcessor* processor = nullptr;
  OxaProcessorContext* context = nullptr;
  OxaVadContext* vad = nullptr;
  Stream result;
  EXPECT_EQ(oxa_model_create_from_file(&model, path.c_str()), OXA_SUCCESS) << path;
  EXPECT_EQ(oxa_processor_create(&processor, model, nullptr), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_initialize(processor, kRate, kChannels, kHop, false), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_get_processor_context(&context, processor), OXA_SUCCESS);
  EXPECT_EQ(oxa_processor_get_vad_context(&vad, processor), OXA_SUCCESS);
  if (sensitivity >= 0.0f) {
    EXPECT_EQ(oxa_vad_context_set_parameter(vad, OXA_VAD_PARAMETER_SENSITIVITY, sensitivity),
              OXA_SUCCESS);
  }
  std::vector<float> buffer(kChannels * kHop);
  for (size_t call = 0; call < kCalls; ++call) {
    for (size_t i = 0; i < kHop; ++i) {
      const double t = static_cast<double>(call * kHop + i) / kRate;
      const float sample = static_cast<float>(0.3 * std::sin(2000.0 * t * t) * std::exp(-t));
      buffer[i] = sample;
      buffer[kHop + i] = 0.5f * sample;
    }
    EXPECT_EQ(oxa_processor_process_sequential(processor, buffer.data(), kChannels, kHop),
              OXA_SUCCESS);
    result.output.insert(result.output.end(), buffer.begin(), buffer.end());
  }
  EXPECT_EQ(oxa_vad_context_is_speech_detected(vad, &result.speech), OXA_SUCCESS);
  EXPECT_EQ(oxa_get_output_delay(context, &result.delay), OXA_SUCCESS);
  oxa_vad_context_destroy(vad);
  oxa_processor_context_destroy(context);
  oxa_processor_destroy(processor);
  oxa_model_destroy(model);
  return result;
}

std::string example(const char* name) {
  return std::string(OXA_EXAMPLE_MODEL_DIR) + "/" + name + ".oxamodel";
}

// The examples' framing with no network.
Stream passthrough() {
  const oxa::test::TempFile file(oxa::test::passthrough_model_file(
      {.config = {.sample_rate = 16000, .fft_size = 320, .hop_size = 160}}));
  return run(file.path(), -1.0f);
}

TEST(NetworkApi, DfnVadPassesItsInputTwoHopsLateAndDrivesTheDetector) {
  const Stream plain = passthrough();
  const Stream late = run(example("random-dfn-vad-16k"), 0.0f);
  // df_taps 3: the network hands back the oldest of three frames.
  EXPECT_EQ(late.delay, plain.delay + 2 * kHop);
  for (size_t call = 2; call < kCalls; ++call) {
    for (size_t i = 0; i < kChannels * kHop; ++i) {
      ASSERT_NEAR(late.output[call * kChannels * kHop + i],
                  plain.output[(call - 2) * kChannels * kHop + i], 1e-6f)
          << "call " << call << " sample " << i;
    }
  }
  // A probability strictly inside (0, 1) is speech at threshold 0, not at 1.
  EXPECT_TRUE(late.speech);
  EXPECT_FALSE(run(example("random-dfn-vad-16k"), 1.0f).speech);
}

TEST(NetworkApi, EnhancingNetworksChangeTheSignalAndStayFinite) {
  const Stream plain = passthrough();
  for (const char* name : {"random-deepfilternet-16k", "random-fast-enhancer-16k"}) {
    SCOPED_TRACE(name);
    const Stream enhanced = run(example(name), -1.0f);
    double difference = 0.0;
    for (size_t i = 0; i < enhanced.output.size(); ++i) {
      ASSERT_TRUE(std::isfinite(enhanced.output[i])) << i;
      difference += std::abs(enhanced.output[i] - plain.output[i]);
    }
    EXPECT_GT(difference, 1.0);
  }
}

}  // namespace
