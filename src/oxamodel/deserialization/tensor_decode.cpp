/*
 * Resolves tensor references against a per-thread data region that TensorDecodeScope installs, so
 * the decode functions need no region parameter. read_tensor reads offsets and layout, checks the
 * byte range, element size and float alignment, and then returns a Tensor that borrows the
 * region's memory.
 */
#include "oxamodel/deserialization/tensor_decode.h"

#include <array>
#include <cstdint>

#include "base/invariant.h"

namespace oxa::oxamodel {
namespace {

// Thread-local, so decodes running on different threads each resolve against their own region.
thread_local std::span<const std::byte> current_data_region;
thread_local bool scope_installed = false;

std::array<std::size_t, 4> read_four(Decoder& decoder) {
  std::array<std::size_t, 4> values;
  for (std::size_t& value : values) value = decoder.varint64();
  return values;
}

}  // namespace

TensorDecodeScope::TensorDecodeScope(std::span<const std::byte> data_region) {
  // Nesting is rejected, because the inner scope's destructor would clear the outer scope's
  // region.
  OXA_INVARIANT(!scope_installed, "tensor decode context already in use");
  current_data_region = data_region;
  scope_installed = true;
}

TensorDecodeScope::~TensorDecodeScope() {
  // Clearing the region lets a later read_tensor outside any scope trip its invariant.
  current_data_region = {};
  scope_installed = false;
}

morvak::Tensor read_tensor(Decoder& decoder) {
  OXA_INVARIANT(scope_installed, "tensor decoded without a data region");
  const std::uint64_t start = decoder.varint64();
  const std::uint64_t end = decoder.varint64();
  const std::size_t ndim = decoder.varint64();
  const std::array<std::size_t, 4> sizes = read_four(decoder);
  const std::array<std::size_t, 4> strides = read_four(decoder);
  // All eleven varints are read before any check, so the stream advances by the same amount
  // whether or not the tensor is accepted.
  if (decoder.failed()) return {};

  const std::span<const std::byte> region = current_data_region;
  // Checking end < start first keeps end - start from wrapping around; for example, start 8 and
  // end 4 fail here.
  if (end < start || end > region.size()) {
    decoder.fail(decode_error::Message{"Tensor offsets outside of data region"});
    return {};
  }
  // For example, a 10-byte range would hold 2.5 floats and is rejected.
  if ((end - start) % sizeof(float) != 0) {
    decoder.fail(decode_error::Message{"Tensor byte length is not a multiple of element size"});
    return {};
  }
  const std::byte* first = region.data() + start;
  // The address of the first byte is checked, so both the region base and start affect alignment.
  if (reinterpret_cast<std::uintptr_t>(first) % alignof(float) != 0) {
    decoder.fail(decode_error::Message{"Tensor data is not properly aligned"});
    return {};
  }
  return morvak::Tensor::borrowed(reinterpret_cast<const float*>(first),
                                  (end - start) / sizeof(float), morvak::Shape::padded(ndim, sizes),
                                  morvak::Strides{strides});
}

}  // namespace oxa::oxamodel
