/*
 * Checks, in builds where allocation counting is compiled in, that FastEnhancer hops and
 * reset_state make no system heap allocations once the network, its arenas and the input window
 * exist. For a default record and a deep one, it snapshots the heap allocation count, runs three
 * hops, a reset and one more hop, and expects the count to be unchanged.
 */
#include <gtest/gtest.h>

#include <memory>

#include "morvak/arena/arenas.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer.h"
#include "support/allocation_counter.h"
#include "support/fast_enhancer_records.h"

#if OXA_COUNTS_ALLOCATIONS

namespace oxa::morvak {
namespace {

using oxa::testing::FastEnhancerRecord;
using oxa::testing::FastEnhancerSizes;
using oxa::testing::heap_allocations;
using oxa::testing::random_tensor;

TEST(FastEnhancerAllocation, StepsAndResetsWithoutTheSystemAllocator) {
  // The first hop carves the states, later ones update them; the deeper
  // record runs every kind of block with explicit padding.
  const FastEnhancerSizes small;
  const FastEnhancerSizes deep{.input_kernel_f = 4,
                               .decoder_kernel_f = 4,
                               .decoder_layers = 8,
                               .encoder_kernel_f = 4,
                               .lookahead_frames = 2,
                               .encoder_layers = 8,
                               .lookahead_layers = 7,
                               .rnn_blocks = 8};
  for (const FastEnhancerSizes& sizes : {small, deep}) {
    const FastEnhancerRecord record(sizes);
    auto built = FastEnhancer::create(record.params);
    ASSERT_TRUE(built.ok()) << built.error().message;
    FastEnhancer& net = **built;
    // The arenas and the window are built before the snapshot below, so only the hops and the
    // reset are counted.
    const std::unique_ptr<Arenas> arenas = Arenas::create(1 << 16, 1 << 20, 0).value();
    const Tensor window = random_tensor(Shape{1, 2, sizes.fft_size / 2 + 1, sizes.filter_taps}, 1);

    const size_t before = heap_allocations();
    for (int hop = 0; hop < 3; ++hop) {
      // Each output leaves scope at the end of its iteration, which returns its arena memory
      // before the next hop.
      const NetworkOutput out = net.step(*arenas, window);
    }
    net.reset_state();
    { const NetworkOutput out = net.step(*arenas, window); }
    EXPECT_EQ(heap_allocations() - before, 0u);
  }
}

}  // namespace
}  // namespace oxa::morvak

#endif  // OXA_COUNTS_ALLOCATIONS
