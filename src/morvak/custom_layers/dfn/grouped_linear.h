#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "morvak/arena/arena.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The groups of a grouped linear layer as a model stores them. `count` is
// read from the file but unused: the owner's configuration gives the groups.
struct GroupedLinearParams {
  uint64_t count = 0;
  std::array<std::optional<LinearParams>, 8> linears;  // group g at index g
};

// G independent linear layers side by side: group g maps input columns
// [g·in/G, (g+1)·in/G) to output columns [g·out/G, (g+1)·out/G).
class GroupedLinear {
 public:
  static constexpr size_t kMaxGroups = 8;

  // Fails when groups is 0 or above kMaxGroups, does not divide both sizes, a
  // group below G has no weights ("Params should exist") or a weight has the
  // wrong shape.
  static Result<GroupedLinear> create(size_t input_size, size_t hidden_size, size_t groups,
                                      const GroupedLinearParams& params);

  // [N, input_size] (any strides) → [N, hidden_size], or contiguous
  // [A, B, input_size] → [A, B, hidden_size]; each group writes straight into
  // its output columns. Consumes the input.
  Tensor forward(Tensor input, Arena arena) const;

 private:
  GroupedLinear(size_t input_size, size_t hidden_size, size_t groups,
                std::array<std::optional<Linear>, kMaxGroups> linears);

  size_t input_size_;
  size_t hidden_size_;
  size_t groups_;
  std::array<std::optional<Linear>, kMaxGroups> linears_;
};

}  // namespace oxa::morvak
