#pragma once

#include <cstddef>
#include <span>

#include "morvak/tensor/tensor.h"
#include "oxamodel/deserialization/decoder.h"

namespace oxa::oxamodel {

// Installs the data region that tensor references of the current thread
// resolve against, for the lifetime of one definition decode. Installing a
// second one on the same thread while the first lives is a programming error.
class TensorDecodeScope {
 public:
  explicit TensorDecodeScope(std::span<const std::byte> data_region);
  ~TensorDecodeScope();
  TensorDecodeScope(const TensorDecodeScope&) = delete;
  TensorDecodeScope& operator=(const TensorDecodeScope&) = delete;
};

// A tensor reference (start, end, ndim, shape, strides) as a Borrowed tensor
// over the installed data region. ndim, shape and strides are taken as
// stored; the layers check them when a network is built. After a failure the
// result is an empty tensor.
morvak::Tensor read_tensor(Decoder& decoder);

}  // namespace oxa::oxamodel
