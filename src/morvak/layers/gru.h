#pragma once

#include <array>
#include <cstddef>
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
struct GruLayerWeights {
  const Tensor* input_weight = nullptr;   // [layer input size, 3H]
  const Tensor* hidden_weight = nullptr;  // [H, 3H]
  const Tensor* input_bias = nullptr;     // 3H values, or none
  const Tensor* hidden_bias = nullptr;    // 3H values, or none
};

// A multi-layer gated recurrent unit over views of the model's weights. It
// keeps no state: the caller owns the hidden state between calls.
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
                            std::span<const std::optional<GruLayerWeights>> layers);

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
