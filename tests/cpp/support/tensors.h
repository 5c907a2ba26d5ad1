#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include "morvak/tensor/iter.h"
#include "morvak/tensor/tensor.h"

namespace oxa::morvak::testing {

// 0, 1, 2, … n − 1 plus `start`.
inline std::vector<float> iota(size_t n, float start = 0.0f) {
  std::vector<float> values(n);
  std::iota(values.begin(), values.end(), start);
  return values;
}

// An Owned contiguous tensor holding `values` in row-major order.
inline Tensor owned(const Shape& shape, const std::vector<float>& values) {
  Tensor t = Tensor::zeros(shape);
  std::copy(values.begin(), values.end(), t.as_mut_slice().begin());
  return t;
}

// The elements of t in row-major order of its padded shape.
inline std::vector<float> elements(const Tensor& t) {
  std::vector<float> values;
  for_each_offset(t, [&](size_t k) { values.push_back(t.data()[k]); });
  return values;
}

}  // namespace oxa::morvak::testing
