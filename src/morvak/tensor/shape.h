#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace oxa::morvak {

// Rank and sizes of a tensor. Sizes are right-aligned in four slots: a rank-2
// shape [m, n] is stored as [1, 1, m, n], and every operation reads a tensor
// through those four padded sizes.
struct Shape {
  size_t ndim = 0;
  std::array<size_t, 4> sizes{1, 1, 1, 1};

  Shape() = default;
  // The logical sizes, 1 to 4 of them.
  Shape(std::initializer_list<size_t> dims);
  static Shape from_dims(std::span<const size_t> dims);
  // Rank and padded sizes exactly as stored, e.g. by a model file; not
  // validated, so a malformed rank surfaces when the shape is used.
  static Shape padded(size_t ndim, const std::array<size_t, 4>& sizes);

  // The last ndim sizes. A rank above 4 is an invariant violation.
  std::span<const size_t> logical() const;
  // Size of a logical axis; a negative axis counts from the end.
  size_t size(int64_t axis) const;
  // Number of elements, the product of the padded sizes; overflow is an
  // invariant violation.
  size_t numel() const;

  bool operator==(const Shape&) const = default;
};

// Index into the padded sizes of a logical axis of a rank-ndim shape; a
// negative axis counts from the end, and an axis outside the rank is an
// invariant violation.
size_t padded_axis(int64_t axis, size_t ndim);

}  // namespace oxa::morvak
