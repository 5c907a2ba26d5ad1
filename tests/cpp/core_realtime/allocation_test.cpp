// Counts every heap allocation made through the global allocation functions,
// which this binary replaces; the processing path must make none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "core/processor/processor.h"
#include "oxamodel/model.h"
#include "support/model_encoder.h"
#include "support/scripted_network.h"

namespace {

// Turned on only around the processing loop, so allocations made while creating and initializing
// the processor, and while reporting failures, are not counted.
std::atomic<bool> g_counting{false};
// Atomic, so allocations from any thread during the counted window are tallied; reset to zero
// before each counted run.
std::atomic<size_t> g_allocations{0};

// Not inlined: the compiler would otherwise track malloc sizes into the
// standard containers and warn about code it cannot see through.
[[gnu::noinline]] void* allocate(size_t size, size_t alignment) {
  // The count is taken before the allocation is attempted, so a request that fails still counts as
  // one.
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  // A zero-byte request is bumped to one byte so that `malloc` returns a distinct pointer, and the
  // null check in `operator new` only throws when memory really runs out.
  if (size == 0) size = 1;
  // Alignments up to `max_align_t` go to `malloc`; the plain forms pass 0, so they always take
  // this branch. Larger alignments use `aligned_alloc`, whose size must be a multiple of the
  // alignment. For example, 100 bytes at alignment 64 round to (100 + 63) / 64 * 64 = 128.
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  return p;
}

}  // namespace

// Throwing `new` must never return null, so a failed allocation becomes `std::bad_alloc`.
void* operator new(size_t size) {
  if (void* p = allocate(size, 0)) return p;
  throw std::bad_alloc();
}
// The array forms forward to the scalar ones, so each array allocation is counted once, not twice.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = allocate(size, static_cast<size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
// The nothrow forms hand back whatever `allocate` returns, null included, instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
// Every `delete` form ignores size and alignment and calls `std::free`. This releases memory from
// both `malloc` and `aligned_alloc`.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace oxa::core {
namespace {

// Encodes `spec` as a pass-through model file, parses those bytes back into a loaded model and
// hands it over as a shared pointer.
std::shared_ptr<const oxamodel::LoadedModel> load(const test::DefinitionSpec& spec) {
  const auto file = test::passthrough_model_file(spec);
  return std::move(*oxamodel::LoadedModel::from_bytes(std::as_bytes(std::span(file))));
}

// Runs `calls` process calls of random sizes up to `frames` (exactly
// `frames` unless variable) while `between` changes parameters from the
// audio thread's point of view; returns the allocations counted.
template <class Between>
size_t allocations_while_processing(Processor& processor, const AudioConfig& config, int calls,
                                    Between between) {
  // Sized for one frame more than the configured block, so the oversized call after the loop still
  // reads inside the buffer.
  std::vector<float> buffer(config.num_channels * (config.num_frames + 1));
  // A fixed seed makes the block sizes and samples repeat from run to run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  // The range includes 0, so zero-frame calls are exercised when variable sizes are allowed.
  std::uniform_int_distribution<size_t> size(0, config.num_frames);
  // The buffer and distributions above are built before counting starts, so they never add to the
  // total.
  g_allocations = 0;
  g_counting = true;
  for (int call = 0; call < calls; ++call) {
    // Parameter changes land between process calls. Anything `between` itself allocates is counted
    // as well.
    between(call);
    const size_t frames = config.allow_variable_frames ? size(rng) : config.num_frames;
    for (float& s : buffer) s = sample(rng);
    const OxaErrorCode code = processor.process(buffer.data(), config.num_channels, frames);
    // Counting stops before the failure message is streamed, because building that message may
    // allocate.
    if (code != OXA_SUCCESS) {
      g_counting = false;
      ADD_FAILURE() << "call " << call << " returned " << code;
      return g_allocations;
    }
  }
  // Mismatched calls take the error path, which must not allocate either.
  processor.process(buffer.data(), config.num_channels, config.num_frames + 1);
  g_counting = false;
  return g_allocations;
}

TEST(RealTime, PassThroughModelAllocatesNothingOnAnyPath) {
  auto created = Processor::create(load({}));
  ASSERT_TRUE(created.ok());
  Processor& processor = **created;
  const AudioConfig config{44100, 2, 512, true};
  ASSERT_EQ(processor.initialize(config), OXA_SUCCESS);
  ParameterState& parameters = *processor.parameter_state();
  EXPECT_EQ(allocations_while_processing(processor, config, 3000,
                                         [&](int call) {
                                           // Bypass flips every 100 calls: off for calls 0–99, on
                                           // for 100–199, and so on.
                                           parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS,
                                                                    (call / 100) % 2 ? 1.0f : 0.0f);
                                           // The enhancement level steps through 0, 1/6, …, 1 and
                                           // repeats. For example, call 13 gives 6 / 6 = 1.0.
                                           parameters.set_parameter(
                                               OXA_PROCESSOR_PARAMETER_ENHANCEMENT_LEVEL,
                                               (call % 7) / 6.0f);
                                           // A reset is requested at calls 0, 250, …, 2750, which
                                           // is 12 resets in 3000 calls.
                                           if (call % 250 == 0) parameters.request_reset();
                                         }),
            0u);
}

TEST(RealTime, ScriptedNetworkWithDetectorAndSmoothMixerAllocatesNothing) {
  // The script is shared with the scripted slot, so changing its fields from `between` changes
  // what the network produces on later calls.
  auto script = std::make_shared<test::NetworkScript>();
  test::ConfigSpec config{.model_type = 2,
                          .vad = test::VadSpec{.sensitivity = 0.5f},
                          .dynamic_oa = test::DynamicOaSpec{.routing_time = {0, 50'000'000}}};
  auto created = Processor::create(
      load({.stack_arena_size = test::scripted_stack_bytes(481), .config = config}),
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
                                           // The scripted probability is 0.1 for calls 0–39 and
                                           // 0.9 for calls 40–119. It returns to 0.1 at call 120,
                                           // because `(call / 40) % 3` is zero for one 40-call
                                           // span in three.
                                           script->probability = (call / 40) % 3 ? 0.9f : 0.1f;
                                           // Bypass flips every 300 calls, so both the bypassed
                                           // and the processing paths run with the detector
                                           // active.
                                           parameters.set_parameter(OXA_PROCESSOR_PARAMETER_BYPASS,
                                                                    (call / 300) % 2 ? 1.0f : 0.0f);
                                           // The hold duration switches between 0.05 and 0.5 every
                                           // 500 calls.
                                           vad.set_parameter(OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION,
                                                             (call / 500) % 2 ? 0.5f : 0.05f);
                                           // A reset is requested at calls 0, 333, …, 2997, which
                                           // is 10 resets.
                                           if (call % 333 == 0) parameters.request_reset();
                                         }),
            0u);
}

}  // namespace
}  // namespace oxa::core
