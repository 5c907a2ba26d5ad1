/*
 * Checks parse_model_file against a 64-byte valid file and a table of damaged files. Each input is
 * copied into test::AlignedBytes, optionally shifted by a misalignment, and the result is compared
 * field by field, against the bytes the test encoder writes, or against the exact ContainerError
 * returned. Several rows fix the order of the parser's checks: a file broken in two ways must
 * report the earlier check. Alignment is tested on its own because it is refused before any byte
 * is read.
 */
#include "oxamodel/deserialization/container.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/model_encoder.h"

namespace oxa::oxamodel {
namespace {

namespace ce = container_error;
namespace de = decode_error;
using Bytes = std::vector<std::uint8_t>;

// A complete valid file of 64 bytes: a Passthrough model "m1" at 16 kHz.
const Bytes kExample = {
    0x11, 0x00, 0x5D, 0xE2, 0x4A, 0x91, 0x3F, 0x04, 0x2D, 0xFC, 0x75, 0x50, 0x2D, 0xB3, 0xFC, 0x4E,
    0x4E, 0x65, 0x2E, 0x14, 0x00, 0x00, 0x00, 0x02, 0x6D, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFB,
    0x80, 0x3E, 0xFB, 0x40, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Builds the spec that test::passthrough_model_file must turn into kExample byte for byte; every
// field not set here keeps DefinitionSpec's default.
test::DefinitionSpec example_spec() {
  test::DefinitionSpec spec;
  spec.id = "m1";
  spec.config.sample_rate = 16000;
  spec.config.fft_size = 320;
  spec.config.hop_size = 160;
  return spec;
}

// Copies the file into aligned storage shifted by misalignment bytes, so any nonzero value gives a
// start address the parser must refuse with Unaligned.
Result<ParsedModel, ContainerError> parse(const Bytes& file, std::size_t misalignment = 0) {
  const test::AlignedBytes aligned(file, misalignment);
  return parse_model_file(aligned.span());
}

TEST(ModelFile, WorkedExampleParsesFieldByField) {
  const test::AlignedBytes file(kExample);
  const auto parsed = parse_model_file(file.span());
  ASSERT_TRUE(parsed.ok()) << describe(parsed.error());
  // The parsed model points into the caller's buffer: its data pointer must equal the input
  // span's, not that of a copy.
  EXPECT_EQ(parsed->bytes.data(), file.span().data());
  EXPECT_EQ(parsed->bytes.size(), 64u);

  const ModelDefinition& d = parsed->definition;
  EXPECT_EQ(d.id, "m1");
  EXPECT_EQ(d.persistent_arena_size, 0u);
  EXPECT_EQ(d.stack_arena_size, 0u);
  EXPECT_EQ(d.heap_arena_size, 0u);
  EXPECT_TRUE(std::holds_alternative<Passthrough>(d.network));
  NetworkConfig expected;  // every option absent
  expected.model_type = ModelType::Type0;
  expected.sample_rate = 16000;
  expected.fft_size = 320;
  expected.hop_size = 160;
  expected.lookahead_hops = 0;
  EXPECT_EQ(d.config, expected);
}

TEST(ModelFile, TestEncoderWritesTheWorkedExample) {
  // Ties the hand-written bytes to the encoder, so the other tests, which build files with the
  // encoder, describe the same format as kExample.
  EXPECT_EQ(test::passthrough_model_file(example_spec()), kExample);
}

// A file with a data region, so that data bytes can be corrupted too.
Bytes file_with_data() {
  test::DataRegion data;
  // Adds one 2x3 tensor of six values; the data byte case flips the byte three from the end,
  // expecting it to lie inside this region.
  data.add({2, 3}, {1, 2, 3, 4, 5, 6});
  return test::model_file(test::passthrough_definition(example_spec()), data.bytes);
}

Bytes with_rest() {
  test::FileOptions options;
  // Three extra header bytes; the table expects this file to parse even with its last byte
  // flipped, so these bytes are not covered by a checksum.
  options.header_rest = {0xAA, 0xBB, 0xCC};
  return test::model_file(test::passthrough_definition(example_spec()), {}, options);
}

// A file whose header_checksum fits 16 bits, written with the 4-byte prefix
// 252 anyway. Searches model ids for a header whose checksum is that small.
Bytes with_long_form_header_checksum() {
  test::FileOptions long_form;
  long_form.header_checksum_prefix = 252;
  // The loop has no bound: it ends only when some id gives a header whose bytes at offsets 17 and
  // 18 are zero.
  for (std::uint32_t nonce = 0;; ++nonce) {
    test::DefinitionSpec spec = example_spec();
    spec.id = std::to_string(nonce);
    const Bytes definition = test::passthrough_definition(spec);
    // Padding for a 17-byte header: body_checksum in 5 bytes, as it almost
    // always is.
    test::Encoder body;
    body.u32(static_cast<std::uint32_t>(definition.size()));
    body.append(definition);
    // Zero padding brings 6 + 17 + definition size up to a multiple of 64, and the outer % 64 adds
    // none when it already is one; a 20-byte definition gives 43, so 21 bytes are added.
    body.bytes.resize(body.bytes.size() + (64 - (6 + 17 + definition.size()) % 64) % 64, 0);
    const Bytes file = test::container_file(body.bytes, long_form);
    // header_checksum is the u32 at offset 15, after its prefix.
    if (file[0] == 17 && file[17] == 0 && file[18] == 0) return file;
  }
}

Bytes container_with_body(const Bytes& body) { return test::container_file(body); }

// One row of the table: make builds the bytes when the row runs, and error holds the exact
// ContainerError expected.
struct Corruption {
  std::string name;
  std::function<Bytes()> make;
  std::optional<ContainerError> error;  // empty: the file parses
};

// Copies kExample and applies one edit, so every row starts from the valid file.
Bytes example_with(std::function<void(Bytes&)> change) {
  Bytes file = kExample;
  change(file);
  return file;
}

// Rows pin the check order: magic comes before version, since both broken still give InvalidMagic;
// version comes before checksums, since version 5 with stale checksums gives UnsupportedVersion;
// and the header checksum comes before the length, since a changed body length gives
// HeaderChecksumMismatch. LengthMismatch lists the expected size first, then the actual.
TEST(ModelFile, CorruptionsFailAtTheFirstBrokenCheck) {
  const std::vector<Corruption> cases = {
      {"wrong magic", [] { return example_with([](Bytes& f) { f[4] ^= 1; }); }, ce::InvalidMagic{}},
      {"version 5 with stale checksums", [] { return example_with([](Bytes& f) { f[7] = 5; }); },
       ce::UnsupportedVersion{4, 5}},
      {"wrong magic and version 5",
       [] { return example_with([](Bytes& f) { f[2] = 0, f[7] = 5; }); }, ce::InvalidMagic{}},
      {"version 5 with valid checksums",
       [] {
         test::FileOptions options;
         options.format_version = 5;
         return test::model_file(test::passthrough_definition(), {}, options);
       },
       ce::UnsupportedVersion{4, 5}},
      {"header checksum byte", [] { return example_with([](Bytes& f) { f[16] ^= 0x80; }); },
       ce::HeaderChecksumMismatch{}},
      {"body length varint", [] { return example_with([](Bytes& f) { f[8] = 0x2E; }); },
       ce::HeaderChecksumMismatch{}},
      {"extra byte appended", [] { return example_with([](Bytes& f) { f.push_back(0); }); },
       ce::LengthMismatch{64, 65}},
      {"last byte removed", [] { return example_with([](Bytes& f) { f.pop_back(); }); },
       ce::LengthMismatch{64, 63}},
      {"definition byte", [] { return example_with([](Bytes& f) { f[23] ^= 1; }); },
       ce::BodyChecksumMismatch{}},
      {"padding byte", [] { return example_with([](Bytes& f) { f[50] = 1; }); },
       ce::BodyChecksumMismatch{}},
      {"data byte",
       [] {
         Bytes f = file_with_data();
         f[f.size() - 3] ^= 0x10;
         return f;
       },
       ce::BodyChecksumMismatch{}},
      {"definition_length byte", [] { return example_with([](Bytes& f) { f[19] = 0x13; }); },
       ce::BodyChecksumMismatch{}},
      {"header rest", [] { return with_rest(); }, std::nullopt},
      {"header rest flipped",
       [] {
         Bytes f = with_rest();
         f[f[0] + 1] ^= 0xFF;  // last byte of the header
         return f;
       },
       std::nullopt},
      {"long-form header checksum", with_long_form_header_checksum, ce::HeaderChecksumMismatch{}},
      {"empty", [] { return Bytes{}; }, ce::Decode{de::UnexpectedEnd{2}}},
      {"one byte", [] { return Bytes{0x11}; }, ce::Decode{de::UnexpectedEnd{1}}},
      {"header longer than file",
       [] {
         // The header spans its length plus two bytes, as f[f[0] + 1] in the flipped-rest row
         // shows; an empty file lacks 2 and a single byte lacks 1, and here 17 + 2 = 19 bytes are
         // needed but 5 are present, so 14 are missing.
         return Bytes{0x11, 0x00, 0x5D, 0xE2, 0x4A};
       },
       ce::Decode{de::UnexpectedEnd{14}}},
      {"header length 4", [] { return Bytes{0x04, 0x00, 0x5D, 0xE2, 0x4A, 0x91}; },
       ce::Decode{de::UnexpectedEnd{1}}},
      {"magic only", [] { return Bytes{0x05, 0x00, 0x5D, 0xE2, 0x4A, 0x91, 0x3F}; },
       ce::Decode{de::UnexpectedEnd{1}}},
      {"header field truncated",
       [] { return Bytes{0x08, 0x00, 0x5D, 0xE2, 0x4A, 0x91, 0x3F, 0x04, 0xFC, 0x01}; },
       ce::Decode{de::UnexpectedEnd{3}}},
      {"header field too wide",
       [] { return Bytes{0x07, 0x00, 0x5D, 0xE2, 0x4A, 0x91, 0x3F, 0x04, 0xFE}; },
       ce::Decode{de::InvalidIntegerEncoding{64, 128}}},
      {"body shorter than definition_length",
       [] {
         // Two body bytes cannot hold the 4-byte definition_length, so 2 are missing.
         return container_with_body({1, 2});
       },
       ce::Decode{de::UnexpectedEnd{2}}},
      {"definition beyond body",
       [] {
         // definition_length 100 with only 3 bytes after it leaves 97 missing.
         return container_with_body({100, 0, 0, 0, 1, 2, 3});
       },
       ce::Decode{de::UnexpectedEnd{97}}},
      {"padding beyond body",
       [] {
         // definition_length 20 followed by kExample's 20 definition bytes; the padding up to 64
         // is absent.
         Bytes body = {20, 0, 0, 0};
         body.insert(body.end(), kExample.begin() + 23, kExample.begin() + 43);
         return container_with_body(body);  // header 17 bytes: 43 of 64 present
       },
       ce::Decode{de::UnexpectedEnd{21}}},
      {"trailing definition bytes",
       [] {
         // One byte too many inside the definition must be refused even though the container
         // around it is consistent.
         Bytes definition = test::passthrough_definition(example_spec());
         definition.push_back(0);
         return test::model_file(definition);
       },
       ce::Decode{de::Message{"Trailing bytes in model definition section"}}},
      {"definition one byte short",
       [] {
         Bytes definition = test::passthrough_definition(example_spec());
         definition.pop_back();
         return test::model_file(definition);
       },
       ce::Decode{de::UnexpectedEnd{1}}},
  };
  // Each row builds its file anew and parses it through aligned storage; an expected error must
  // match exactly, not merely be some failure.
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.make());
    if (c.error) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), *c.error) << describe(parsed.error());
    } else {
      EXPECT_TRUE(parsed.ok()) << describe(parsed.error());
    }
  }
}

TEST(ModelFile, MisalignedInputIsRefusedBeforeAnyByteIsRead) {
  // Every offset from 1 to 32 gives Unaligned{64}, so the start must be 64-byte aligned.
  for (std::size_t offset : {1u, 4u, 8u, 32u}) {
    const auto parsed = parse(kExample, offset);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), ContainerError(ce::Unaligned{64})) << offset;
  }
  // An empty file still reports Unaligned rather than UnexpectedEnd, because alignment is checked
  // first.
  const auto empty = parse({}, 8);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), ContainerError(ce::Unaligned{64}));
}

}  // namespace
}  // namespace oxa::oxamodel
