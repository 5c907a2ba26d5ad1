/*
 * Tests decode_definition and read_tensor on definition bytes without a container around them. A
 * 20-byte Passthrough definition is decoded, then altered one byte at a time to check that each
 * invalid tag or index names its type. Full configurations and duration edge cases are written
 * with the test encoder. Tensor references are read inside a TensorDecodeScope, which supplies the
 * data region to check offsets against and may exist only once at a time; a failed decode must
 * still remove it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "oxamodel/deserialization/model_definition.h"
#include "oxamodel/deserialization/tensor_decode.h"
#include "support/model_encoder.h"

namespace oxa::oxamodel {
namespace {

namespace de = decode_error;
using Bytes = std::vector<std::uint8_t>;

const Bytes kPassthroughDefinition = {0x02, 0x6D, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x80,
                                      0x3E, 0xFB, 0x40, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};

// Passes an empty data region, which is enough for definitions that reference no tensor.
Result<DecodedDefinition, DecodeError> decode(const Bytes& definition) {
  return decode_definition(std::as_bytes(std::span(definition)), {});
}

TEST(Definition, PassthroughExampleDecodes) {
  const auto decoded = decode(kPassthroughDefinition);
  ASSERT_TRUE(decoded.ok()) << describe(decoded.error());
  // consumed counts the bytes read; here all 20 are used.
  EXPECT_EQ(decoded->consumed, 20u);
  const ModelDefinition& d = decoded->definition;
  EXPECT_EQ(d.id, "m1");
  EXPECT_TRUE(std::holds_alternative<Passthrough>(d.network));
  EXPECT_EQ(d.config.sample_rate, 16000u);
  EXPECT_EQ(d.config.fft_size, 320u);
  EXPECT_EQ(d.config.hop_size, 160u);
  EXPECT_FALSE(d.config.vad.has_value());

  // Every field after the Passthrough network is still required.
  const Bytes shorter(kPassthroughDefinition.begin(), kPassthroughDefinition.begin() + 7);
  // The first 7 bytes end at the network tag at offset 6, so the read at offset 7 lacks its 1
  // byte.
  const auto truncated = decode(shorter);
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error(), DecodeError(de::UnexpectedEnd{1}));
}

TEST(Definition, InvalidTagsAndIndicesNameTheirType) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    DecodeError error;
  };
  // The offsets follow the field order the errors name: 6 is the network, 7 the model type, 16 and
  // 17 the two Option<f32> tags, 18 the VAD option and 19 the dynamic OA option; offset 1 falls in
  // the id, and offset 3 is a 64-bit varint.
  const Case cases[] = {
      {6, 4, de::UnexpectedVariant{"ModelNetwork", 4}},
      {7, 3, de::UnexpectedVariant{"ModelType", 3}},
      {16, 2, de::UnexpectedVariant{"Option<f32>", 2}},
      {17, 2, de::UnexpectedVariant{"Option<f32>", 2}},
      {18, 2, de::UnexpectedVariant{"Option<VadConfig>", 2}},
      {19, 7, de::UnexpectedVariant{"Option<DynamicOaConfig>", 7}},
      {1, 0xFF, de::InvalidUtf8{}},
      {3, 0xFF, de::InvalidIntegerEncoding{64, 0}},
      {8, 0xFD, de::InvalidIntegerEncoding{32, 64}},  // sample_rate is 32-bit
  };
  for (const Case& c : cases) {
    Bytes bytes = kPassthroughDefinition;
    bytes[c.offset] = c.value;
    const auto decoded = decode(bytes);
    ASSERT_FALSE(decoded.ok()) << c.offset;
    EXPECT_EQ(decoded.error(), c.error) << c.offset << ": " << describe(decoded.error());
  }
}

TEST(Definition, FullConfigDecodesExactly) {
  test::DefinitionSpec spec;
  spec.id = "full \xE2\x82\xAC";
  // Values chosen to need different varint forms: 1 << 40 the 8-byte form, 70000 the 4-byte form
  // and 300 the 2-byte form.
  spec.persistent_arena_size = 1ull << 40;
  spec.stack_arena_size = 70000;
  spec.heap_arena_size = 300;
  test::ConfigSpec& c = spec.config;
  // Index 2 must decode to ModelType::SpeechHead.
  c.model_type = 2;
  c.sample_rate = 48000;
  c.fft_size = 960;
  c.hop_size = 480;
  c.lookahead_hops = 2;
  c.default_enhancement_level = 0.75f;
  c.enhancement_level_scale = 1.5f;
  c.vad = test::VadSpec{.sensitivity = 6.5f,
                        .minimum_speech_duration = {0, 15'000'000},
                        .speech_hold_duration = {1, 2'500'000'000}};
  c.dynamic_oa = test::DynamicOaSpec{};
  c.dynamic_oa->max_dry_wet = 0.25f;
  c.dynamic_oa->routing_time = {3, 999'999'999};

  const auto decoded = decode(test::passthrough_definition(spec));
  ASSERT_TRUE(decoded.ok()) << describe(decoded.error());
  const ModelDefinition& d = decoded->definition;
  EXPECT_EQ(d.id, spec.id);
  EXPECT_EQ(d.persistent_arena_size, 1ull << 40);
  EXPECT_EQ(d.stack_arena_size, 70000u);
  EXPECT_EQ(d.heap_arena_size, 300u);
  const test::DynamicOaSpec oa;
  // The dynamic OA fields not set above keep DynamicOaSpec's defaults; 999'999'999 nanoseconds is
  // below one second, so routing_time is not carried.
  const NetworkConfig expected{
      .model_type = ModelType::SpeechHead,
      .sample_rate = 48000,
      .fft_size = 960,
      .hop_size = 480,
      .lookahead_hops = 2,
      .default_enhancement_level = 0.75f,
      .enhancement_level_scale = 1.5f,
      .vad = VadConfig{.sensitivity = 6.5f,
                       .minimum_speech_duration = {0, 15'000'000},
                       .speech_hold_duration = {3, 500'000'000}},  // 2.5e9 ns carried
      .dynamic_oa = DynamicOaConfig{
          .smoothing_time = {0, oa.smoothing_time.nanos},
          .gate_minimum_speech_duration = {0, oa.gate_minimum_speech_duration.nanos},
          .gate_hold_duration = {0, oa.gate_hold_duration.nanos},
          .vad_threshold_low_clip = oa.vad_threshold_low_clip,
          .vad_threshold_max = oa.vad_threshold_max,
          .max_dry_wet = 0.25f,
          .routing_vad_threshold = oa.routing_vad_threshold,
          .routing_time = {3, 999'999'999}}};
  EXPECT_EQ(d.config, expected);
  EXPECT_EQ(d.config.vad->minimum_speech_duration.as_nanos(), 15'000'000u);
}

TEST(Definition, DurationCarryThatOverflowsFails) {
  // Maximum seconds plus one full second of nanoseconds overflows when carried, and the decode
  // fails with a Message.
  test::ConfigSpec config;
  config.vad = test::VadSpec{
      .speech_hold_duration = {std::numeric_limits<std::uint64_t>::max(), 1'000'000'000}};
  const auto decoded = decode(test::passthrough_definition({.config = config}));
  ASSERT_FALSE(decoded.ok());
  EXPECT_TRUE(std::holds_alternative<de::Message>(decoded.error())) << describe(decoded.error());

  // The largest value that does not overflow still decodes.
  config.vad->speech_hold_duration = {std::numeric_limits<std::uint64_t>::max() - 4,
                                      std::numeric_limits<std::uint32_t>::max()};
  // max - 4 seconds plus 4'294'967'295 nanoseconds carries 4 seconds, giving max seconds and
  // 294'967'295 nanoseconds, whose total in nanoseconds equals the u64 maximum, as the last check
  // asserts.
  const auto largest = decode(test::passthrough_definition({.config = config}));
  ASSERT_TRUE(largest.ok()) << describe(largest.error());
  const Duration hold = largest->definition.config.vad->speech_hold_duration;
  EXPECT_EQ(hold, (Duration{std::numeric_limits<std::uint64_t>::max(), 294'967'295}));
  EXPECT_EQ(hold.as_nanos(), std::numeric_limits<std::uint64_t>::max());
}

// Decodes one tensor reference over a 32-byte data region.
struct TensorCase {
  // start and end are byte offsets into the 32-byte region.
  std::uint64_t start;
  std::uint64_t end;
  const char* error;  // null: decodes
};

TEST(TensorReference, OffsetsAreCheckedAgainstTheDataRegion) {
  const Bytes region_bytes(32, 0);
  const test::AlignedBytes region(region_bytes);
  // Rejected cases: end past 32, end before start, 10 bytes that are not a whole number of 4-byte
  // elements, and start 6, which is unaligned. Accepted: an empty range at the end, the whole
  // region and the last element.
  const TensorCase cases[] = {
      {8, 36, "Tensor offsets outside of data region"},
      {20, 12, "Tensor offsets outside of data region"},
      {8, 18, "Tensor byte length is not a multiple of element size"},
      {6, 10, "Tensor data is not properly aligned"},
      {32, 32, nullptr},
      {0, 32, nullptr},
      {28, 32, nullptr},
  };
  for (const TensorCase& c : cases) {
    test::Encoder e;
    test::TensorRef ref;
    ref.start = c.start;
    ref.end = c.end;
    ref.ndim = 2;
    ref.shape = {1, 1, 2, 4};
    ref.strides = {8, 8, 4, 1};
    e.tensor(ref);

    // The scope gives read_tensor the region to check offsets against; it lasts for one case and
    // ends before the next case creates its own.
    const TensorDecodeScope scope(region.span());
    Decoder d(std::as_bytes(std::span(e.bytes)));
    const morvak::Tensor t = read_tensor(d);
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    if (c.error) {
      ASSERT_TRUE(d.failed());
      EXPECT_EQ(d.error(), DecodeError(de::Message{c.error})) << describe(d.error());
      continue;
    }
    ASSERT_FALSE(d.failed()) << describe(d.error());
    EXPECT_EQ(t.storage(), morvak::Tensor::Storage::Borrowed);
    EXPECT_FALSE(t.writable());
    // The tensor borrows the region read-only at start instead of copying it.
    EXPECT_EQ(reinterpret_cast<const std::byte*>(t.data()), region.span().data() + c.start);
    EXPECT_EQ(t.len(), (c.end - c.start) / 4);
    // Layout is taken as stored, whatever the element count.
    EXPECT_EQ(t.ndim(), 2u);
    EXPECT_EQ(t.padded_shape().sizes, (std::array<std::size_t, 4>{1, 1, 2, 4}));
    EXPECT_EQ(t.strides().values, (std::array<std::size_t, 4>{8, 8, 4, 1}));
  }
}

TEST(TensorReference, DecodeContextIsPerDecodeAndRefusesNesting) {
  // A second scope while one is alive throws InvariantViolation from its constructor, before FAIL
  // can run.
  const TensorDecodeScope outer({});
  try {
    const TensorDecodeScope inner({});
    FAIL() << "a second context was installed";
  } catch (const InvariantViolation& e) {
    EXPECT_STREQ(e.what(), "tensor decode context already in use");
  }
}

TEST(TensorReference, ContextIsRemovedAfterAFailedDecode) {
  Bytes broken = kPassthroughDefinition;
  // 9 is an invalid ModelNetwork index, so the decode fails midway; the decode after it and the
  // fresh scope succeed only if the failed decode removed its context.
  broken[6] = 9;
  EXPECT_FALSE(decode(broken).ok());
  EXPECT_TRUE(decode(kPassthroughDefinition).ok());
  EXPECT_NO_THROW(TensorDecodeScope({}));
}

}  // namespace
}  // namespace oxa::oxamodel
