#pragma once

#include <array>
#include <cstddef>

#include "morvak/tensor/shape.h"

namespace oxa::morvak {

// Element strides of the four padded positions: element (i0, i1, i2, i3) is
// data[i0·s0 + i1·s1 + i2·s2 + i3·s3].
struct Strides {
  std::array<size_t, 4> values{0, 0, 0, 0};

  // Row-major strides of the padded sizes [a, b, c, d]: [b·c·d, c·d, d, 1].
  static Strides contiguous(const Shape& shape);

  size_t operator[](size_t position) const { return values[position]; }
  bool operator==(const Strides&) const = default;
};

}  // namespace oxa::morvak
