#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace oxa::oxamodel {

// Why the bytes of a model file could not be decoded. Diagnostics only: every
// variant reaches the C caller as the same status.
namespace decode_error {

struct UnexpectedEnd {
  std::uint64_t missing = 0;  // bytes the input lacked
  bool operator==(const UnexpectedEnd&) const = default;
};

// A varint whose first byte announces a form the field cannot hold.
struct InvalidIntegerEncoding {
  unsigned expected_bits = 0;  // 32 or 64
  unsigned found_bits = 0;     // 64 or 128; 0 for the reserved prefix byte 255
  bool operator==(const InvalidIntegerEncoding&) const = default;
};

// An enumeration index or Option tag beyond the last variant.
struct UnexpectedVariant {
  const char* type_name = nullptr;  // static text such as "ModelNetwork" or "Option<f32>"
  std::uint32_t found = 0;
  bool operator==(const UnexpectedVariant& other) const {
    return std::string_view(type_name) == other.type_name && found == other.found;
  }
};

struct InvalidUtf8 {
  bool operator==(const InvalidUtf8&) const = default;
};

struct InvalidBool {
  std::uint8_t found = 0;
  bool operator==(const InvalidBool&) const = default;
};

struct Message {
  const char* text = "";  // static text
  bool operator==(const Message& other) const { return std::string_view(text) == other.text; }
};

}  // namespace decode_error

using DecodeError = std::variant<decode_error::UnexpectedEnd, decode_error::InvalidIntegerEncoding,
                                 decode_error::UnexpectedVariant, decode_error::InvalidUtf8,
                                 decode_error::InvalidBool, decode_error::Message>;

// One line of English for logs and test failures.
std::string describe(const DecodeError& error);

}  // namespace oxa::oxamodel
