/*
 * Checks a model file container in a fixed order and hands its definition section to
 * decode_definition: alignment of the input, the 2-byte header length, the header fields read by a
 * Decoder confined to the header, magic, format version and header CRC, then body length,
 * definition length, body CRC and the padding before the data region. The first failed check
 * returns its ContainerError alternative; later checks are not run. On success the definition must
 * have used exactly the declared definition bytes, and the result keeps the whole input span that
 * its tensors borrow from. Describe turns any ContainerError into one line of text.
 */
#include "oxamodel/deserialization/container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "oxamodel/deserialization/crc32.h"
#include "oxamodel/deserialization/decoder.h"

namespace oxa::oxamodel {
namespace {

using namespace container_error;

constexpr std::array<std::byte, 5> kMagic{std::byte{0x5D}, std::byte{0xE2}, std::byte{0x4A},
                                          std::byte{0x91}, std::byte{0x3F}};

using ParseResult = Result<ParsedModel, ContainerError>;

// Short input is reported through the decoder's own error type, wrapped in Decode, so truncation
// reads the same wherever it is found.
ParseResult unexpected_end(std::uint64_t missing) {
  return Decode{decode_error::UnexpectedEnd{missing}};
}

// Bytes of the shortest varint form of a 32-bit value.
std::size_t shortest_varint_size(std::uint32_t value) {
  // Mirrors the decoder's prefixes: below 251 the prefix byte is the value; up to 0xFFFF it is
  // prefix 251 plus 2 bytes; anything larger is prefix 252 plus 4 bytes. For example, 300 gives 3.
  if (value < 251) return 1;
  if (value <= 0xFFFF) return 3;
  return 5;
}

// Used only for the expected length in LengthMismatch, where 2 + H + B can exceed u64 for a
// hostile B; the sum clamps at the largest u64 instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// std::visit needs an overload for each ContainerError alternative, so a new alternative without
// one here does not compile.
struct Describe {
  std::string operator()(const Decode& e) const { return describe(e.error); }
  std::string operator()(const InvalidMagic&) const { return "invalid magic"; }
  std::string operator()(const UnsupportedVersion& e) const {
    return "unsupported format version " + std::to_string(e.found) + ", expected " +
           std::to_string(e.expected);
  }
  std::string operator()(const LengthMismatch& e) const {
    return "file length " + std::to_string(e.found) + ", expected " + std::to_string(e.expected);
  }
  std::string operator()(const HeaderChecksumMismatch&) const { return "header checksum mismatch"; }
  std::string operator()(const BodyChecksumMismatch&) const { return "body checksum mismatch"; }
  std::string operator()(const Unaligned& e) const {
    return "data not aligned to " + std::to_string(e.alignment) + " bytes";
  }
  std::string operator()(const Io& e) const {
    return "file system error: " + std::string(std::strerror(e.error_number));
  }
};

}  // namespace

std::string describe(const ContainerError& error) { return std::visit(Describe{}, error); }

ParseResult parse_model_file(std::span<const std::byte> bytes) {
  // Checked before any byte is read; the 64-byte padding arithmetic below only yields
  // float-aligned tensors if the input itself starts on that boundary.
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % kModelAlignment != 0) {
    return Unaligned{kModelAlignment};
  }
  // Every length below is checked in subtraction form, so nothing overflows.
  const std::uint64_t file_length = bytes.size();
  // For example, a 1-byte input reports 1 byte missing.
  if (file_length < 2) return unexpected_end(2 - file_length);
  const std::uint64_t header_length = read_le<std::uint16_t>(bytes.data());
  // file_length is at least 2 here, so the subtraction cannot wrap; a 10-byte file declaring H =
  // 20 reports 12 missing.
  if (header_length > file_length - 2) return unexpected_end(header_length - (file_length - 2));
  if (header_length < kMagic.size()) return unexpected_end(kMagic.size() - header_length);

  const std::span<const std::byte> header = bytes.subspan(2, header_length);
  // The fields are read from the header alone, so an oversized varint fails with UnexpectedEnd
  // instead of running into the body; the sticky failure lets all four reads go ahead and be
  // checked once.
  Decoder fields(header.subspan(kMagic.size()));
  const std::uint32_t format_version = fields.varint32();
  const std::uint64_t body_length = fields.varint64();
  const std::uint32_t body_checksum = fields.varint32();
  const std::uint32_t header_checksum = fields.varint32();
  if (fields.failed()) return Decode{fields.error()};

  // The magic is compared only after the fields decode, so a truncated header reports a decode
  // error even when its magic is also wrong.
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) return InvalidMagic{};
  if (format_version != kFormatVersion) return UnsupportedVersion{kFormatVersion, format_version};

  // The checksummed range ends where a shortest-form header_checksum would
  // start; a longer form shifts it and fails the comparison.
  const std::size_t checksum_field_end = kMagic.size() + fields.position();
  const std::size_t covered = checksum_field_end - shortest_varint_size(header_checksum);
  if (crc32(header.first(covered)) != header_checksum) return HeaderChecksumMismatch{};

  // With file_length 100 and H = 20, B must be exactly 78; bytes after the body are refused as
  // well.
  if (body_length != file_length - 2 - header_length) {
    return LengthMismatch{saturating_add(2 + header_length, body_length), file_length};
  }
  // The body must at least hold the 4-byte definition length.
  if (body_length < 4) return unexpected_end(4 - body_length);
  const std::span<const std::byte> body = bytes.subspan(2 + header_length);
  const std::uint64_t definition_length = read_le<std::uint32_t>(body.data());
  if (definition_length > body_length - 4) {
    return unexpected_end(definition_length - (body_length - 4));
  }
  // The body CRC spans the definition length, the definition, the padding and the whole data
  // region.
  if (crc32(body) != body_checksum) return BodyChecksumMismatch{};

  // File offset just past the definition. For example, H = 20 and D = 100 give 126, so padding is
  // (64 - 62) % 64 = 2 and the data region starts at 128; an end already on a multiple of 64 gives
  // 0 through the outer modulo.
  const std::uint64_t definition_end = 6 + header_length + definition_length;
  const std::uint64_t padding =
      (kModelAlignment - definition_end % kModelAlignment) % kModelAlignment;
  // The padding must fit inside the body; the data region after it may be empty.
  if (padding > body_length - 4 - definition_length) {
    return unexpected_end(padding - (body_length - 4 - definition_length));
  }

  // The data region is taken by file offset, so with the aligned input its address is a multiple
  // of 64.
  auto decoded = decode_definition(body.subspan(4, definition_length),
                                   bytes.subspan(definition_end + padding));
  if (!decoded) return Decode{decoded.error()};
  // decode_definition accepts reading fewer bytes than given, so this check is what makes the
  // definition section exact.
  if (decoded->consumed != definition_length) {
    return Decode{decode_error::Message{"Trailing bytes in model definition section"}};
  }
  return ParsedModel{std::move(decoded->definition), bytes};
}

}  // namespace oxa::oxamodel
