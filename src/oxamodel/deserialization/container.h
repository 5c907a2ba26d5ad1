#pragma once

// The model file container. Fixed-width integers are little-endian; varints
// are described in decoder.h.
//
//   offset      size  field
//   0           2     header_length H (u16): header bytes after this field, >= 5
//   2           5     magic 5D E2 4A 91 3F
//   7           1-5   format_version (32-bit varint), must be 4
//               1-9   body_length B (64-bit varint): 2 + H + B is the file length
//               1-5   body_checksum (32-bit varint): CRC-32 of the B body bytes
//               1-5   header_checksum (32-bit varint): CRC-32 from offset 2 up
//                     to this field (as if written in its shortest form)
//               rest  ignored, covered by neither checksum
//   2+H         4     definition_length D (u32); the body starts here
//   6+H         D     definition, consumed exactly (model_definition.h)
//   6+H+D       P     padding up to the next multiple of 64 of the file offset
//   6+H+D+P     ...   data region: packed f32 the tensors of the definition borrow
//
// The input must start at a 64-byte-aligned address, so that every tensor in
// the data region is at least float-aligned. Nothing is copied: the parsed
// definition points into the input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "base/result.h"
#include "oxamodel/deserialization/decode_error.h"
#include "oxamodel/deserialization/model_definition.h"

namespace oxa::oxamodel {

inline constexpr std::uint32_t kFormatVersion = 4;
inline constexpr std::size_t kModelAlignment = 64;

// Why a model file was refused; the first failed check wins.
namespace container_error {

struct Decode {
  DecodeError error;
  bool operator==(const Decode&) const = default;
};
struct InvalidMagic {
  bool operator==(const InvalidMagic&) const = default;
};
struct UnsupportedVersion {
  std::uint32_t expected = 0;
  std::uint32_t found = 0;
  bool operator==(const UnsupportedVersion&) const = default;
};
struct LengthMismatch {
  std::uint64_t expected = 0;  // 2 + H + B, saturated
  std::uint64_t found = 0;
  bool operator==(const LengthMismatch&) const = default;
};
struct HeaderChecksumMismatch {
  bool operator==(const HeaderChecksumMismatch&) const = default;
};
struct BodyChecksumMismatch {
  bool operator==(const BodyChecksumMismatch&) const = default;
};
struct Unaligned {
  std::size_t alignment = 0;
  bool operator==(const Unaligned&) const = default;
};
// The file could not be opened, measured or mapped.
struct Io {
  int error_number = 0;  // errno
  bool operator==(const Io&) const = default;
};

}  // namespace container_error

using ContainerError =
    std::variant<container_error::Decode, container_error::InvalidMagic,
                 container_error::UnsupportedVersion, container_error::LengthMismatch,
                 container_error::HeaderChecksumMismatch, container_error::BodyChecksumMismatch,
                 container_error::Unaligned, container_error::Io>;

// One line of English for diagnostics.
std::string describe(const ContainerError& error);

struct ParsedModel {
  ModelDefinition definition;        // its tensors borrow from bytes
  std::span<const std::byte> bytes;  // the whole input
};

// Validates the container and decodes its definition. The bytes must stay
// valid and unchanged for as long as the result lives.
Result<ParsedModel, ContainerError> parse_model_file(std::span<const std::byte> bytes);

}  // namespace oxa::oxamodel
