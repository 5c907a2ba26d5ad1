#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace oxa::morvak {

// The largest size a DeepFilterNet hyperparameter may take. It keeps every
// product of three sizes far from overflowing.
inline constexpr uint64_t kMaxDfnSize = uint64_t{1} << 16;

// Fails unless 1 ≤ value ≤ kMaxDfnSize: "DeepFilterNet erb_bands is 0,
// expected 1 to 65536"; without a network the message starts at the field.
inline Result<void> check_size(std::string_view network, std::string_view field, uint64_t value) {
  if (value >= 1 && value <= kMaxDfnSize) return {};
  std::string message(network);
  if (!message.empty()) message += " ";
  return Error{message + std::string(field) + " is " + std::to_string(value) + ", expected 1 to " +
               std::to_string(kMaxDfnSize)};
}

// A block's build error prefixed with where the block sits in the parameter
// record ("encoder.band_conv1: Conv2d weight has shape …"), so that the
// message points into the model file.
template <class T>
Result<T> within(std::string_view block, Result<T> result) {
  if (result) return result;
  return Error{std::string(block) + ": " + result.error().message};
}

}  // namespace oxa::morvak
