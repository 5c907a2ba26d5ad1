/*
 * Tests Decoder reads and crc32 directly on byte spans. Each case builds a Decoder over a vector,
 * makes one or more reads and then checks failed(), error() and position(). The first failure is
 * kept: later reads return zero values, consume nothing, and leave that error in place.
 */
#include "oxamodel/deserialization/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "oxamodel/deserialization/crc32.h"
#include "support/model_encoder.h"

namespace oxa::oxamodel {
namespace {

namespace de = decode_error;

// Views the vector's bytes as std::byte without copying, so the vector must outlive any Decoder
// built on the span.
std::span<const std::byte> as_span(const std::vector<std::uint8_t>& bytes) {
  return std::as_bytes(std::span(bytes));
}

// bits chooses varint32 or varint64.
struct VarintCase {
  std::vector<std::uint8_t> bytes;
  unsigned bits;
  std::uint64_t value;  // when error is empty
  std::optional<DecodeError> error;
};

TEST(Decoder, VarintFormsWidthsAndTruncation) {
  // The first byte selects the form: 250 or less is the value itself; 251, 252 and 253 prefix 2, 4
  // and 8 little-endian bytes; 254 is rejected as a 128-bit form; and 255 is rejected with width
  // 0. An 8-byte form read as 32-bit fails even when its value fits, and UnexpectedEnd counts the
  // missing bytes, so 252 followed by one byte lacks 3.
  const VarintCase cases[] = {
      {{0}, 32, 0, {}},
      {{250}, 64, 250, {}},
      {{251, 0x34, 0x12}, 32, 0x1234, {}},
      {{251, 5, 0}, 32, 5, {}},  // longer forms than needed are accepted
      {{252, 0x78, 0x56, 0x34, 0x12}, 32, 0x12345678, {}},
      {{253, 1, 2, 3, 4, 5, 6, 7, 8}, 64, 0x0807060504030201, {}},
      {{253, 1, 0, 0, 0, 0, 0, 0, 0}, 32, 0, de::InvalidIntegerEncoding{32, 64}},
      {{254}, 64, 0, de::InvalidIntegerEncoding{64, 128}},
      {{254}, 32, 0, de::InvalidIntegerEncoding{32, 128}},
      {{255}, 64, 0, de::InvalidIntegerEncoding{64, 0}},
      {{}, 32, 0, de::UnexpectedEnd{1}},
      {{251, 1}, 32, 0, de::UnexpectedEnd{1}},
      {{252, 1}, 32, 0, de::UnexpectedEnd{3}},
      {{253}, 64, 0, de::UnexpectedEnd{8}},
  };
  for (const VarintCase& c : cases) {
    Decoder d(as_span(c.bytes));
    const std::uint64_t value = c.bits == 32 ? d.varint32() : d.varint64();
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    if (c.error) {
      ASSERT_TRUE(d.failed());
      EXPECT_EQ(d.error(), *c.error) << describe(d.error());
    } else {
      ASSERT_FALSE(d.failed()) << describe(d.error());
      EXPECT_EQ(value, c.value);
      // A successful read also consumes exactly the encoded bytes, including over-long forms.
      EXPECT_EQ(d.position(), c.bytes.size());
    }
  }
}

TEST(Decoder, ValidatesTagsBoolsEnumIndicesAndStrings) {
  const std::vector<std::uint8_t> bytes = {1, 0, 2};
  // Option tags 1 and 0 give true and false; 2 fails, and the error carries the type name passed
  // in.
  Decoder tags(as_span(bytes));
  EXPECT_TRUE(tags.option_tag("Option<f32>"));
  EXPECT_FALSE(tags.option_tag("Option<f32>"));
  tags.option_tag("Option<VadConfig>");
  ASSERT_TRUE(tags.failed());
  EXPECT_EQ(tags.error(), DecodeError(de::UnexpectedVariant{"Option<VadConfig>", 2}));

  const std::vector<std::uint8_t> bool_bytes = {1, 0, 7};
  Decoder bools(as_span(bool_bytes));
  EXPECT_TRUE(bools.boolean());
  EXPECT_FALSE(bools.boolean());
  bools.boolean();
  EXPECT_EQ(bools.error(), DecodeError(de::InvalidBool{7}));

  const std::vector<std::uint8_t> index_bytes = {4, 5};
  Decoder indices(as_span(index_bytes));
  // Indices below the given count are accepted: 4 of 5 passes, 5 fails.
  EXPECT_EQ(indices.variant_index("Activation", 5), 4u);
  indices.variant_index("Activation", 5);
  EXPECT_EQ(indices.error(), DecodeError(de::UnexpectedVariant{"Activation", 5}));

  // A string is a length byte followed by that many bytes; the second one is rejected as UTF-8.
  const std::vector<std::uint8_t> text = {3, 'a', 0xC3, 0xA9, 2, 0xC3, 0x28};
  Decoder strings(as_span(text));
  EXPECT_EQ(strings.string(), "a\xC3\xA9");
  strings.string();
  EXPECT_EQ(strings.error(), DecodeError(de::InvalidUtf8{}));

  const std::vector<std::uint8_t> short_text = {10, 'a', 'b'};
  Decoder truncated(as_span(short_text));
  truncated.string();
  // Length 10 with 2 bytes present reports 8 missing.
  EXPECT_EQ(truncated.error(), DecodeError(de::UnexpectedEnd{8}));
}

TEST(Decoder, FirstFailureSticksAndLaterReadsConsumeNothing) {
  // 9 is not a bool; if that failure did not stick, the next varint64 would meet 255 and record
  // another error.
  const std::vector<std::uint8_t> bytes = {9, 255, 1, 2, 3, 4};
  Decoder d(as_span(bytes));
  EXPECT_FALSE(d.boolean());
  EXPECT_EQ(d.varint64(), 0u);
  const std::size_t position = d.position();
  EXPECT_EQ(d.u32(), 0u);
  EXPECT_EQ(d.string(), "");
  EXPECT_EQ(d.position(), position);
  EXPECT_EQ(d.error(), DecodeError(de::InvalidBool{9}));
}

TEST(Crc32, MatchesTheCheckValueAndABitwiseReference) {
  const std::string check = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits; empty input gives 0.
  EXPECT_EQ(crc32(std::as_bytes(std::span(check))), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);

  std::mt19937 rng(7);
  std::vector<std::uint8_t> bytes(4099);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Prefix lengths below, at and above 8 and 64, plus 4099, are each compared with the bitwise
  // reference.
  for (std::size_t length : {1u, 3u, 8u, 63u, 64u, 1000u, 4099u}) {
    const std::span<const std::uint8_t> prefix(bytes.data(), length);
    EXPECT_EQ(crc32(std::as_bytes(prefix)), test::reference_crc32(prefix)) << length;
  }
}

}  // namespace
}  // namespace oxa::oxamodel
