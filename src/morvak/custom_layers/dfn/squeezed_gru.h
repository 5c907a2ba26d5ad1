#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/arena/persistent_arena.h"
#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/dfn/grouped_linear.h"
#include "morvak/layers/gru.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// A squeezed GRU's shape, derived in code by its owner.
struct SqueezedGruConfig {
  size_t input_size = 0;
  size_t hidden_size = 0;
  std::optional<size_t> output_size = std::nullopt;  // adds linear_out
  size_t num_layers = 1;
  size_t linear_groups = 1;
  bool batch_leading = true;  // input [1, T, input_size]
  bool linear_act = true;     // ReLU after linear_in and linear_out
};

// A grouped linear projection into a GRU, optionally followed by a grouped
// projection out of it. Keeps the GRU's hidden state between calls; the state
// is carved from the persistent arena on the first call.
class SqueezedGru {
 public:
  // Fails when a grouped linear or the GRU cannot be built from `weights`
  // (prefixed "linear_in: ", "gru: ", "linear_out: "), or output_size is set
  // without output weights.
  static Result<SqueezedGru> create(const SqueezedGruConfig& config,
                                    const SqueezedGruWeights& weights);

  // [1, T, input_size] → [1, T, output_size or hidden_size], advancing the
  // state by T steps. Output and scratch come from `arena`; the scratch is
  // released before returning. Consumes the input.
  Tensor forward(Tensor input, Arena arena, PersistentArena& persistent);

  // Zeroes the state in place if it exists.
  void reset_state();

  // The hidden state [num_layers, 1, hidden_size]; absent before the first
  // call.
  const std::optional<Tensor>& state() const { return state_; }

 private:
  SqueezedGru(GroupedLinear linear_in, Gru gru, std::optional<GroupedLinear> linear_out,
              bool linear_act);

  GroupedLinear linear_in_;
  Gru gru_;
  std::optional<GroupedLinear> linear_out_;
  bool linear_act_;
  std::optional<Tensor> state_;
};

}  // namespace oxa::morvak
