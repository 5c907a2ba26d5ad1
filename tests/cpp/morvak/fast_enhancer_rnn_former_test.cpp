/*
 * Tests the RNNFormer block built from the first rnn_layers entry of the default record. The
 * fixture makes blocks with no state and runs single forwards through LayerArenas, checking that
 * each output keeps its input's padded shape and returning its values. A block carries its state
 * from one forward to the next, so every comparison uses separately made blocks. The tests cover
 * the state's shape, splitting time across calls, strided input and an in-place reset.
 */
#include <gtest/gtest.h>

#include <array>

#include "morvak/custom_layers/fast_enhancer/rnn_former_block.h"
#include "morvak/tensor/ops/view.h"
#include "support/expect_invariant.h"
#include "support/fast_enhancer_records.h"
#include "support/layer_arenas.h"
#include "support/tensors.h"

namespace oxa::morvak::fast_enhancer {
namespace {

using oxa::testing::FastEnhancerRecord;
using oxa::testing::FastEnhancerSizes;
using oxa::testing::LayerArenas;
using oxa::testing::random_tensor;
using testing::elements;

// The default test record: P = 4 frequency positions, L = 6 channels.
constexpr size_t kFreq = 4;
constexpr size_t kChannels = 6;

class RnnFormerBlockTest : public ::testing::Test {
 protected:
  RnnFormerBlock make() const {
    const FastEnhancerParams& p = record_.params;
    auto block = RnnFormerBlock::create(
        *p.rnn_layers[0], {p.rnn_channels, p.rnn_freq, p.rnn_hidden}, "rnn_layers[0]");
    EXPECT_TRUE(block.ok()) << block.error().message;
    return std::move(block.value());
  }

  // One forward, as values in row-major order.
  std::vector<float> run(RnnFormerBlock& block, const Tensor& x) {
    // The output keeps the input's padded shape, and the tensor is dropped on return after its
    // values are copied out.
    const Tensor y = block.forward(x, arenas_.stack(), arenas_.persistent());
    EXPECT_EQ(y.padded_shape().sizes, x.padded_shape().sizes);
    return elements(y);
  }

  FastEnhancerRecord record_{FastEnhancerSizes{}};
  LayerArenas arenas_;
};

TEST_F(RnnFormerBlockTest, KeepsTheShapeAndHoldsOneStateVectorPerPosition) {
  RnnFormerBlock block = make();
  EXPECT_FALSE(block.state().has_value());
  const Tensor x = random_tensor(Shape{2, 3, kFreq, kChannels}, 1);
  run(block, x);
  ASSERT_TRUE(block.state().has_value());
  // For x of [2, 3, 4, 6] the state is [1, 12, 6]: the second axis times the 4 positions gives 12
  // rows of 6 channels, and the leading time axis is not kept.
  EXPECT_EQ(block.state()->padded_shape(), (Shape{1, 3 * kFreq, kChannels}));
  arenas_.expect_empty();
  // Rank-2 input is rejected.
  EXPECT_INVARIANT(block.forward(Tensor::zeros(Shape{3 * kFreq, kChannels}), arenas_.stack(),
                                 arenas_.persistent()),
                   "Unexpected shape");
}

TEST_F(RnnFormerBlockTest, TheLeadingAxisIsTimeCarriedThroughTheState) {
  const Tensor x = random_tensor(Shape{2, 1, kFreq, kChannels}, 2);
  RnnFormerBlock at_once = make();
  const std::vector<float> both = run(at_once, x);
  RnnFormerBlock hop_by_hop = make();
  std::vector<float> stepped = run(hop_by_hop, slice(x, {{0, 1}, {}, {}, {}}));
  const std::vector<float> second = run(hop_by_hop, slice(x, {{1, 2}, {}, {}, {}}));
  // Time is the leading axis in row-major order, so frame 0's outputs followed by frame 1's line
  // up with the two-frame call.
  stepped.insert(stepped.end(), second.begin(), second.end());
  ASSERT_EQ(both.size(), stepped.size());
  for (size_t i = 0; i < both.size(); ++i) EXPECT_NEAR(both[i], stepped[i], 1e-5) << i;
  const std::vector<float> state = elements(*at_once.state());
  const std::vector<float> stepped_state = elements(*hop_by_hop.state());
  for (size_t i = 0; i < state.size(); ++i) EXPECT_NEAR(state[i], stepped_state[i], 1e-5) << i;
}

TEST_F(RnnFormerBlockTest, ReadsItsInputThroughAnyStrides) {
  // [b, t, P, L] as transposed views of [b, t, L, P]: with t = 1 the GRU
  // reads them without a copy, with t = 2 the positions need one.
  for (const size_t frames : {1, 2}) {
    SCOPED_TRACE(frames);
    const Tensor source = random_tensor(Shape{1, frames, kChannels, kFreq}, 3);
    const Tensor strided = transpose_view(source, 2, 3);
    const Tensor contiguous = Tensor::contiguous_in(arenas_.heap(), strided);
    RnnFormerBlock a = make();
    RnnFormerBlock b = make();
    // There are two hops, so the second also reads the carried state, and the outputs must match
    // exactly.
    for (int hop = 0; hop < 2; ++hop) EXPECT_EQ(run(a, strided), run(b, contiguous));
  }
  arenas_.expect_empty();
}

TEST_F(RnnFormerBlockTest, ResetZeroesTheStateInPlace) {
  const Tensor x = random_tensor(Shape{1, 1, kFreq, kChannels}, 4);
  RnnFormerBlock fresh = make();
  const std::vector<float> first = run(fresh, x);
  RnnFormerBlock used = make();
  run(used, x);
  const std::vector<float> second = run(used, x);
  EXPECT_NE(second, first);
  const float* state = used.state()->data();
  used.reset_state();
  // The unchanged data pointer shows that reset zeroes the existing state rather than carving a
  // new one, and the next output then equals a fresh block's.
  EXPECT_EQ(used.state()->data(), state);
  EXPECT_EQ(run(used, x), first);
}

}  // namespace
}  // namespace oxa::morvak::fast_enhancer
