/*
 * Reads each operand as a strided matrix over its first two logical axes and passes the three
 * matrices to gemm, which writes the product into dst. as_matrix checks the rank, finds the padded
 * positions of those two axes, and confirms that every element the matrix can reach lies within
 * the tensor's data. Taking dst's pointer through mut_data makes a read-only dst fail before any
 * work starts.
 */
#include "morvak/tensor/ops/matmul.h"

#include "base/invariant.h"
#include "morvak/tensor/iter.h"
#include "morvak/tensor/ops/gemm/gemm.h"

namespace oxa::morvak {
namespace {

// The matrix of t's first two logical axes, checked against its data.
template <class M>
M as_matrix(const Tensor& t, decltype(M::data) data) {
  const size_t ndim = t.ndim();
  OXA_INVARIANT(ndim >= 2 && ndim <= 4, "matmul needs operands of rank 2 to 4, not %zu", ndim);
  // The first logical axis sits at padded position 4 − ndim: rank 2 gives 2 and rank 4 gives 0,
  // and the column axis follows it.
  const size_t row = 4 - ndim;
  const Shape& shape = t.padded_shape();
  const Strides& strides = t.strides();
  const Shape matrix = Shape::padded(2, {1, 1, shape.sizes[row], shape.sizes[row + 1]});
  // Zero strides on the outer positions pin them at index 0, so the extent check covers only the
  // matrix's rows and columns.
  const Strides matrix_strides{{0, 0, strides[row], strides[row + 1]}};
  check_extent(matrix, matrix_strides, t.len());
  return M{.data = data,
           .rows = shape.sizes[row],
           .cols = shape.sizes[row + 1],
           .row_stride = static_cast<ptrdiff_t>(strides[row]),
           .col_stride = static_cast<ptrdiff_t>(strides[row + 1])};
}

}  // namespace

void matmul(const Tensor& lhs, const Tensor& rhs, Tensor& dst) {
  const auto a = as_matrix<ConstMatrix>(lhs, lhs.data());
  const auto b = as_matrix<ConstMatrix>(rhs, rhs.data());
  const auto c = as_matrix<Matrix>(dst, dst.mut_data());
  gemm(c, a, b);
}

}  // namespace oxa::morvak
