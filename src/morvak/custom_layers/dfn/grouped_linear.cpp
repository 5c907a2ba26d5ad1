/*
 * Builds and runs a grouped linear layer. create checks the group count and that it divides both
 * sizes, then builds one Linear per group mapping in/G to out/G. forward flattens a rank-3 input
 * to rows, has each group's Linear write into its own column slice of a single output buffer, and
 * restores rank 3 afterwards.
 */
#include "morvak/custom_layers/dfn/grouped_linear.h"

#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {

Result<GroupedLinear> GroupedLinear::create(size_t input_size, size_t hidden_size, size_t groups,
                                            const GroupedLinearParams& params) {
  // The upper bound comes from the fixed eight-slot arrays in GroupedLinearParams and in linears_.
  if (groups == 0 || groups > kMaxGroups) {
    return Error{"GroupedLinear has " + std::to_string(groups) + " groups, expected 1 to " +
                 std::to_string(kMaxGroups)};
  }
  // For example, 256 → 512 with 8 groups gives 32 → 64 per group, while 250 inputs with 8 groups
  // is refused.
  if (input_size % groups != 0 || hidden_size % groups != 0) {
    return Error{"GroupedLinear sizes " + std::to_string(input_size) + " -> " +
                 std::to_string(hidden_size) + " are not divisible by " + std::to_string(groups) +
                 " groups"};
  }
  std::array<std::optional<Linear>, kMaxGroups> built;
  for (size_t g = 0; g < groups; ++g) {
    // Only the first `groups` slots are read; weights stored in later slots are ignored.
    if (!params.linears[g]) return Error{"Params should exist"};
    auto linear = Linear::create(*params.linears[g], input_size / groups, hidden_size / groups);
    if (!linear) return linear.error();
    built[g] = std::move(*linear);
  }
  return GroupedLinear(input_size, hidden_size, groups, std::move(built));
}

GroupedLinear::GroupedLinear(size_t input_size, size_t hidden_size, size_t groups,
                             std::array<std::optional<Linear>, kMaxGroups> linears)
    : input_size_(input_size),
      hidden_size_(hidden_size),
      groups_(groups),
      linears_(std::move(linears)) {}

Tensor GroupedLinear::forward(Tensor input, Arena arena) const {
  const size_t ndim = input.ndim();
  OXA_INVARIANT(ndim == 2 || ndim == 3, "%zu-dimensional inputs are not supported", ndim);
  OXA_INVARIANT(input.size(-1) == input_size_, "GroupedLinear expects %zu input features, got %zu",
                input_size_, input.size(-1));
  const Shape shape = input.padded_shape();
  // The padded shape puts a rank-3 [A, B, in] at [1, A, B, in] and a rank-2 [N, in] at [1, 1, N,
  // in], so rows is A·B or N.
  const size_t rows = shape.sizes[1] * shape.sizes[2];
  Tensor x = input.view();
  if (ndim == 3) {
    // Reinterpreting the layout needs contiguous memory; a rank-2 input is read through its own
    // strides.
    OXA_INVARIANT(input.is_contiguous(), "GroupedLinear needs a contiguous rank-3 input");
    x = std::move(x).with_layout(Shape{rows, input_size_},
                                 Strides::contiguous(Shape{rows, input_size_}));
  }
  Tensor output = Tensor::empty_in(arena, Shape{rows, hidden_size_});
  // For example, with 256 → 512 in 8 groups, group 3 reads input columns 96 to 128 and writes
  // output columns 192 to 256.
  const auto in_per_group = static_cast<int64_t>(input_size_ / groups_);
  const auto out_per_group = static_cast<int64_t>(hidden_size_ / groups_);
  for (size_t g = 0; g < groups_; ++g) {
    OXA_INVARIANT(linears_[g].has_value(), "Layer should exist");
    const auto gi = static_cast<int64_t>(g);
    // The slice is a view into output, so forward_into writes the group's result in place.
    Tensor columns = slice(output, {{}, {gi * out_per_group, (gi + 1) * out_per_group}});
    linears_[g]->forward_into(slice(x, {{}, {gi * in_per_group, (gi + 1) * in_per_group}}),
                              columns);
  }
  // The input is released only after every group has read its slice.
  input = Tensor();
  if (ndim == 2) return output;
  // The contiguous [rows, hidden] output is reinterpreted as [A, B, hidden].
  return std::move(output).with_layout(
      Shape{shape.sizes[1], shape.sizes[2], hidden_size_},
      Strides::contiguous(Shape{shape.sizes[1], shape.sizes[2], hidden_size_}));
}

}  // namespace oxa::morvak
