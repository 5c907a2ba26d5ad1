#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// A GRU's configuration, derived by its owner from the network's parameters.
struct GruParams {
  size_t input_size = 0;
  size_t hidden_size = 0;
  size_t num_layers = 1;
  bool batch_leading = false;  // rank-3 input is [batch, T, input] rather than [T, batch, input]
  bool bias = true;
};

// One layer's weights as a model stores them (borrowed). The 3H columns are
// the gate blocks r, z, n in that order.
struct GruLayerParams {
  Tensor input_weight;                // [layer input size, 3H]
  Tensor hidden_weight;               // [H, 3H]
  std::optional<Tensor> input_bias;   // 3H values
  std::optional<Tensor> hidden_bias;  // 3H values
};

// The layers of a multi-layer GRU as a model stores them. `count` is read
// from the file but unused: the owner's configuration says how many layers
// there are.
struct GruWeights {
  uint64_t count = 0;
  std::array<std::optional<GruLayerParams>, 4> layers;  // layer i at index i
};

// A multi-layer gated recurrent unit over views of the model's weights. It
// keeps no state: the caller owns the hidden state between calls. The gates
// use the C library's vector exponential and hyperbolic tangent (see
// vector_math.h), a few ULP from the scalar functions.
class Gru {
 public:
  static constexpr size_t kMaxLayers = 4;

  struct Output {
    Tensor output;  // [T, H], [T, batch, H] or, batch-leading, [batch, T, H]
    Tensor state;   // [num_layers, H] or [num_layers, batch, H]
  };

  // `layers` holds up to kMaxLayers optional records, layer i at index i.
  // Fails when num_layers is 0 or above kMaxLayers, a layer below num_layers
  // has no weights, a weight has the wrong shape, or `bias` is set and a layer
  // lacks one of its biases. Biases are applied only when a layer has both.
  static Result<Gru> create(const GruParams& params,
                            std::span<const std::optional<GruLayerParams>> layers);

  // Runs the sequence through every layer. Input rank 2 [T, input] or rank 3
  // (see GruParams::batch_leading). Without a state, a zero state is carved
  // from `persistent`, once: pass the returned state back on the next call
  // and it is updated in place. Output and scratch come from `arena`; the
  // scratch is released before returning. Consumes the input.
  Output forward(Tensor input, std::optional<Tensor> state, Arena arena,
                 PersistentArena& persistent) const;

 private:
  struct Layer {
    Tensor input_weight;
    Tensor hidden_weight;
    std::optional<Tensor> input_bias;  // both biases or neither
    std::optional<Tensor> hidden_bias;
  };

  Gru(const GruParams& params, std::array<std::optional<Layer>, kMaxLayers> layers);
  // Advances h (rows × H) by one step with layer input x (rows × in).
  void cell_step(const Layer& layer, const Tensor& x, Tensor& h, Tensor& gi, Tensor& gh) const;

  GruParams params_;
  std::array<std::optional<Layer>, kMaxLayers> layers_;
};

}  // namespace oxa::morvak
