/*
 * Implements the Decoder reads on top of take, the only place that advances the position and the
 * place where running out of input is recorded. Fixed-width reads pass take's pointer to read_le,
 * so a missing range becomes zero; varints, booleans, tags, indices and strings add their own
 * checks through fail, which keeps only the first error.
 */
#include "oxamodel/deserialization/decoder.h"

#include "base/utf8.h"

namespace oxa::oxamodel {

void Decoder::fail(DecodeError error) {
  if (!error_) error_ = std::move(error);
}

const std::byte* Decoder::take(std::uint64_t n) {
  if (error_) return nullptr;
  // position_ never exceeds the size, and n is compared with what is left rather than added to the
  // position, so a huge n from a varint cannot overflow; with 10 bytes, position 8 and n = 5, 3
  // bytes are reported missing.
  const std::size_t left = bytes_.size() - position_;
  if (n > left) {
    fail(decode_error::UnexpectedEnd{n - left});
    return nullptr;
  }
  const std::byte* p = bytes_.data() + position_;
  position_ += n;
  return p;
}

std::uint8_t Decoder::u8() { return read_le<std::uint8_t>(take(1)); }
std::uint16_t Decoder::u16() { return read_le<std::uint16_t>(take(2)); }
std::uint32_t Decoder::u32() { return read_le<std::uint32_t>(take(4)); }
std::uint64_t Decoder::u64() { return read_le<std::uint64_t>(take(8)); }
float Decoder::f32() { return read_le<float>(take(4)); }

std::uint64_t Decoder::varint(unsigned bits) {
  const std::byte* p = take(1);
  if (!p) return 0;
  const auto prefix = static_cast<std::uint8_t>(*p);
  if (prefix <= 250) return prefix;
  switch (prefix) {
    case 251:
      // Longer forms than needed are accepted, so 5 written as 251 plus a u16 decodes as 5.
      return u16();
    case 252:
      return u32();
    case 253:
      // 32-bit fields reject the 8-byte form, so varint32's cast never drops bits.
      if (bits == 64) return u64();
      fail(decode_error::InvalidIntegerEncoding{bits, 64});
      return 0;
    case 254:
      fail(decode_error::InvalidIntegerEncoding{bits, 128});
      return 0;
    default:
      fail(decode_error::InvalidIntegerEncoding{bits, 0});
      return 0;
  }
}

std::uint32_t Decoder::varint32() { return static_cast<std::uint32_t>(varint(32)); }
std::uint64_t Decoder::varint64() { return varint(64); }

bool Decoder::boolean() {
  const std::uint8_t value = u8();
  // Any value above 1 fails and reads as false.
  if (value > 1) fail(decode_error::InvalidBool{value});
  return value == 1;
}

bool Decoder::option_tag(const char* type_name) {
  const std::uint8_t tag = u8();
  if (tag > 1) fail(decode_error::UnexpectedVariant{type_name, tag});
  return tag == 1;
}

std::uint32_t Decoder::variant_index(const char* type_name, std::uint32_t variant_count) {
  const std::uint32_t index = varint32();
  if (index >= variant_count) {
    fail(decode_error::UnexpectedVariant{type_name, index});
    // Returning 0 makes a bad index look like the first alternative, which callers reach only with
    // failed() already true.
    return 0;
  }
  return index;
}

std::string Decoder::string() {
  const std::uint64_t length = varint64();
  // The length is checked against the remaining bytes before any string is built, so a huge
  // declared length fails without allocating.
  const std::byte* p = take(length);
  if (!p) return {};
  std::string text(reinterpret_cast<const char*>(p), length);
  if (!is_valid_utf8(text)) {
    fail(decode_error::InvalidUtf8{});
    return {};
  }
  return text;
}

}  // namespace oxa::oxamodel
