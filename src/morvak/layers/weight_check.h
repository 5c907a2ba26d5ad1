#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "base/result.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// Checks a layer builder runs on every weight it takes from a model, so that a
// malformed file is refused when its network is built and never reaches an
// invariant while audio runs. `what` names the weight in the message, e.g.
// "Linear weight".

// Fails unless `t` has exactly the logical sizes `expected` (hence their rank)
// and every element they address lies inside its data.
Result<void> check_weight_shape(const Tensor& t, std::initializer_list<size_t> expected,
                                std::string_view what);

// Fails unless `t` holds exactly n values along its last axis (any leading
// axes of size 1), all inside its data. Such a vector's element i is
// data()[i · strides()[3]].
Result<void> check_weight_vector(const Tensor& t, size_t n, std::string_view what);

}  // namespace oxa::morvak
