// Context calls from other threads while one thread processes. Run under
// ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/api/model_handle.h"
#include "core/processor_fixture.h"
#include "oxa/oxa.h"

namespace oxa::core {
namespace {

// Processes 2000 calls on this thread while two other threads set and read parameters through
// contexts. Every context call must succeed and every value must stay in range.
TEST(Concurrency, ContextsChangeParametersWhileAudioRuns) {
  OxaModel model{test::load_passthrough()};
  OxaProcessor* processor = nullptr;
  ASSERT_EQ(oxa_processor_create(&processor, &model, nullptr), OXA_SUCCESS);
  ASSERT_EQ(oxa_processor_initialize(processor, 48000, 2, 512, false), OXA_SUCCESS);
  OxaProcessorContext* context = nullptr;
  OxaVadContext* vad = nullptr;
  ASSERT_EQ(oxa_processor_get_processor_context(&context, processor), OXA_SUCCESS);
  ASSERT_EQ(oxa_processor_get_vad_context(&vad, processor), OXA_SUCCESS);

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // Alternates between parameter ids 0 and 1, with values stepping 0, 0.1 and on up to 1.0.
  std::thread parameters([&] {
    for (int i = 0; !done; ++i) {
      float value = 0.0f;
      size_t delay = 0;
      failures += oxa_processor_context_set_parameter(context, i % 2, (i % 11) / 10.0f) != 0;
      failures += oxa_processor_context_get_parameter(context, i % 2, &value) != 0;
      failures += !(value >= 0.0f && value <= 1.0f);
      // The output delay must stay at 928 while bypass and level change, so parameter changes must
      // not move the reported delay.
      failures += oxa_get_output_delay(context, &delay) != 0 || delay != 928;
      if (i % 50 == 0) failures += oxa_processor_context_reset(context) != 0;
    }
  });
  std::thread detector([&] {
    for (int i = 0; !done; ++i) {
      bool speech = false;
      float value = 0.0f;
      // Parameter id 1 gets 1 added to its value, so for example i = 4 sets 0.8 + 1 = 1.8.
      failures += oxa_vad_context_set_parameter(vad, i % 3, (i % 5) * 0.2f + (i % 3 == 1)) != 0;
      failures += oxa_vad_context_get_parameter(vad, i % 3, &value) != 0;
      failures += oxa_vad_context_is_speech_detected(vad, &speech) != 0;
    }
  });
  for (int call = 0; call < 2000; ++call) {
    auto audio = noise(2 * 512, call);
    ASSERT_EQ(oxa_processor_process_sequential(processor, audio.data(), 2, 512), OXA_SUCCESS);
  }
  // Both threads loop until this flag is set, so they stop only after all 2000 calls are done.
  done = true;
  parameters.join();
  detector.join();
  EXPECT_EQ(failures, 0);
  // The processor is destroyed before its contexts, so the contexts must remain valid to destroy
  // afterward.
  oxa_processor_destroy(processor);
  oxa_processor_context_destroy(context);
  oxa_vad_context_destroy(vad);
}

}  // namespace
}  // namespace oxa::core
