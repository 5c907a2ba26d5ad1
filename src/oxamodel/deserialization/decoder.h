#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "oxamodel/deserialization/decode_error.h"

namespace oxa::oxamodel {

// The little-endian value at p; zero when p is null, i.e. when the bytes were
// missing.
template <class T>
T read_le(const std::byte* p) {
  static_assert(std::endian::native == std::endian::little);
  T value{};
  if (p) std::memcpy(&value, p, sizeof value);
  return value;
}

// Reads the primitive encodings of a model file front to back: little-endian
// fixed-width values and varints (first byte 0-250 is the value; 251, 252
// and 253 announce a u16, u32 or u64 that follows; 254 and 255 are invalid).
//
// Failures are sticky: the first one is kept, and every later read returns
// zero without consuming input. Record decoders can therefore read all their
// fields unconditionally and check failed() once; since no loop is driven by
// decoded data, a failed decode still terminates promptly.
class Decoder {
 public:
  explicit Decoder(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  bool failed() const { return error_.has_value(); }
  // Set once failed() is true.
  const DecodeError& error() const { return *error_; }
  // Records a failure unless an earlier one is already recorded.
  void fail(DecodeError error);

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  float f32();
  // 32-bit fields also reject the 8-byte form.
  std::uint32_t varint32();
  std::uint64_t varint64();
  bool boolean();
  // One tag byte: false when absent, true when a value follows.
  bool option_tag(const char* type_name);
  // A u32 varint below variant_count.
  std::uint32_t variant_index(const char* type_name, std::uint32_t variant_count);
  // A usize byte count, then that many bytes of UTF-8.
  std::string string();

 private:
  // The next n bytes, or null after recording how many are missing.
  const std::byte* take(std::uint64_t n);
  std::uint64_t varint(unsigned bits);

  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
  std::optional<DecodeError> error_;
};

// An Option: the tag, then read(decoder) when present.
template <class Read>
auto read_optional(Decoder& decoder, const char* type_name, Read read)
    -> std::optional<decltype(read(decoder))> {
  if (!decoder.option_tag(type_name)) return std::nullopt;
  return read(decoder);
}

// A fixed array of N Options, each with its own tag.
template <std::size_t N, class Read>
auto read_optional_array(Decoder& decoder, const char* type_name, Read read)
    -> std::array<std::optional<decltype(read(decoder))>, N> {
  std::array<std::optional<decltype(read(decoder))>, N> items;
  for (auto& item : items) {
    if (decoder.option_tag(type_name)) item.emplace(read(decoder));
  }
  return items;
}

}  // namespace oxa::oxamodel
