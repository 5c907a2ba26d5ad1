// Per-call cost of the layers on the shapes one hop of a network runs: a GRU
// step, a grouped linear layer and a separable convolution block, each with
// its scratch taken from and given back to the arenas.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "morvak/arena/arenas.h"
#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/layers/gru.h"

namespace oxa::morvak {
namespace {

// Owned tensors of uniform values in [-scale, scale], standing in for a
// model's data; make hands out views of them, as a model's records hold.
class Weights {
 public:
  Tensor make(const Shape& shape, float scale = 0.1f) {
    Tensor& t = tensors_.emplace_back(Tensor::zeros(shape));
    std::uniform_real_distribution<float> uniform(-scale, scale);
    for (float& v : t.as_mut_slice()) v = uniform(rng_);
    return std::as_const(t).view();
  }

 private:
  std::mt19937 rng_{11};
  std::vector<Tensor> tensors_;  // a move keeps the data where the views point
};

std::unique_ptr<Arenas> make_arenas() {
  return std::move(Arenas::create(1 << 20, 1 << 20, 1 << 20).value());
}

void BM_GruStep(benchmark::State& state) {
  const size_t hidden = 256;
  Weights w;
  GruWeights weights;
  weights.layers[0] =
      GruLayerParams{w.make(Shape{hidden, 3 * hidden}), w.make(Shape{hidden, 3 * hidden}),
                     w.make(Shape{3 * hidden}), w.make(Shape{3 * hidden})};
  const Gru gru =
      Gru::create({.input_size = hidden, .hidden_size = hidden}, weights.layers).value();
  const Tensor input = w.make(Shape{1, hidden}, 1.0f);
  auto arenas = make_arenas();
  std::optional<Tensor> hidden_state;
  for (auto _ : state) {
    auto result =
        gru.forward(input.view(), std::move(hidden_state), arenas->stack, arenas->persistent);
    benchmark::DoNotOptimize(result.output.data());
    hidden_state = std::move(result.state);
  }
}
BENCHMARK(BM_GruStep);

void BM_GroupedLinear(benchmark::State& state) {
  const size_t size = 512;
  const size_t groups = 8;
  Weights w;
  GroupedLinearParams params;
  for (size_t g = 0; g < groups; ++g) {
    params.linears[g] =
        LinearParams{w.make(Shape{size / groups, size / groups}), w.make(Shape{size / groups})};
  }
  const GroupedLinear layer = GroupedLinear::create(size, size, groups, params).value();
  const Tensor input = w.make(Shape{1, 1, size}, 1.0f);
  auto arenas = make_arenas();
  for (auto _ : state) {
    const Tensor y = layer.forward(input.view(), arenas->stack);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_GroupedLinear);

void BM_SeparableConvBlock(benchmark::State& state) {
  const size_t channels = 64;
  Weights w;
  Conv2dNormActConfig config;
  config.kernel_t = 1;
  config.kernel_f = 3;
  config.in_channels = config.out_channels = channels;
  config.activation = Activation::ReLU;
  config.freq_pad = config.time_pad = config.separable = config.norm = true;
  Conv2dNormActParams weights;
  weights.conv = {w.make(Shape{channels, 1, 1, 3}), w.make(Shape{channels})};
  weights.pointwise =
      Conv2dParams{w.make(Shape{channels, channels, 1, 1}), w.make(Shape{channels})};
  weights.norm = BatchNorm2dParams{w.make(Shape{channels}), w.make(Shape{channels}),
                                   w.make(Shape{channels}), w.make(Shape{channels}, 0.0f)};
  const Conv2dNormAct block = Conv2dNormAct::create(config, weights).value();
  const Tensor input = w.make(Shape{1, channels, 1, 32}, 1.0f);
  auto arenas = make_arenas();
  for (auto _ : state) {
    const Tensor y = block.forward(input.view(), arenas->stack);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_SeparableConvBlock);

}  // namespace
}  // namespace oxa::morvak
