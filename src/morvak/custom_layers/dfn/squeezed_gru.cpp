/*
 * Builds and runs a squeezed GRU. create builds a grouped projection from input to hidden size, a
 * GRU working at hidden size, and, when output_size is set, a grouped projection out of it; each
 * failure is prefixed with its stage name. forward runs the stages in that order and threads the
 * GRU's hidden state from one call to the next through state_.
 */
#include "morvak/custom_layers/dfn/squeezed_gru.h"

#include <algorithm>
#include <span>
#include <utility>

#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/dfn/build_checks.h"

namespace oxa::morvak {

Result<SqueezedGru> SqueezedGru::create(const SqueezedGruConfig& config,
                                        const SqueezedGruWeights& weights) {
  auto linear_in =
      within("linear_in", GroupedLinear::create(config.input_size, config.hidden_size,
                                                config.linear_groups, weights.linear_in));
  if (!linear_in) return linear_in.error();
  // The GRU's input size is hidden_size because linear_in already projects into it; the bias is
  // always on.
  const GruParams gru_params{.input_size = config.hidden_size,
                             .hidden_size = config.hidden_size,
                             .num_layers = config.num_layers,
                             .batch_leading = config.batch_leading,
                             .bias = true};
  auto gru = within("gru", Gru::create(gru_params, std::span(weights.gru.layers)));
  if (!gru) return gru.error();
  std::optional<GroupedLinear> linear_out;
  // Only output_size decides whether the output layer exists. Output weights present without it
  // are ignored.
  if (config.output_size) {
    if (!weights.linear_out) {
      return Error{"SqueezedGru is configured with an output layer but no weights were provided"};
    }
    auto built =
        within("linear_out", GroupedLinear::create(config.hidden_size, *config.output_size,
                                                   config.linear_groups, *weights.linear_out));
    if (!built) return built.error();
    linear_out = std::move(*built);
  }
  return SqueezedGru(std::move(*linear_in), std::move(*gru), std::move(linear_out),
                     config.linear_act);
}

SqueezedGru::SqueezedGru(GroupedLinear linear_in, Gru gru, std::optional<GroupedLinear> linear_out,
                         bool linear_act)
    : linear_in_(std::move(linear_in)),
      gru_(std::move(gru)),
      linear_out_(std::move(linear_out)),
      linear_act_(linear_act) {}

Tensor SqueezedGru::forward(Tensor input, Arena arena, PersistentArena& persistent) {
  Tensor x = linear_in_.forward(std::move(input), arena);
  // ReLU is applied in place, after each projection but not after the GRU, and only when
  // linear_act is set.
  if (linear_act_) apply_activation(x, Activation::ReLU);
  Gru::Output out =
      gru_.forward(std::move(x), std::exchange(state_, std::nullopt), arena, persistent);
  state_ = std::move(out.state);
  // Without linear_out the result is the GRU output itself, hidden_size wide.
  if (!linear_out_) return std::move(out.output);
  Tensor y = linear_out_->forward(std::move(out.output), arena);
  if (linear_act_) apply_activation(y, Activation::ReLU);
  return y;
}

void SqueezedGru::reset_state() {
  // Before the first forward there is no state to zero. Afterwards the state is zeroed in place,
  // so its persistent storage is kept.
  if (!state_) return;
  const std::span<float> values = state_->as_mut_slice();
  std::fill(values.begin(), values.end(), 0.0f);
}

}  // namespace oxa::morvak
