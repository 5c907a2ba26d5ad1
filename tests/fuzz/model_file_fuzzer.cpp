// Any byte string given as a model file must come back as a model or an
// error: no crash, no read outside the input, no leak, no hang, and no
// engine invariant reached. A model that loads must also either be refused
// by processor creation or run: a few hops of noise go through a processor
// built from it.
//
// Random mutations almost never keep both checksums right, which would leave
// the definition decoder behind them unexplored. So each input is also parsed
// a second time with its length and checksum fields rewritten to match,
// wherever their encoded width allows.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/processor/processor.h"
#include "oxamodel/deserialization/crc32.h"
#include "oxamodel/model.h"

namespace {

struct Field {
  std::size_t offset;  // of the value, after the prefix byte
  std::size_t width;   // 1, 2, 4 or 8 bytes
};

// The varint at `offset`, if its prefix is valid and it fits before `end`.
std::optional<Field> varint_at(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                               std::size_t end) {
  if (offset >= end) return std::nullopt;
  const std::uint8_t prefix = bytes[offset];
  const Field field = prefix <= 250   ? Field{offset, 1}
                      : prefix == 251 ? Field{offset + 1, 2}
                      : prefix == 252 ? Field{offset + 1, 4}
                      : prefix == 253 ? Field{offset + 1, 8}
                                      : Field{0, 0};
  if (field.width == 0 || end - field.offset < field.width) return std::nullopt;
  return field;
}

// Writes value into the field when it fits its width (a one-byte field holds
// at most 250).
void store(std::vector<std::uint8_t>& bytes, const Field& field, std::uint64_t value) {
  if (field.width == 1 ? value > 250 : field.width < 8 && value >> (8 * field.width) != 0) return;
  for (std::size_t i = 0; i < field.width; ++i) {
    bytes[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                     std::size_t length) {
  return oxa::oxamodel::crc32(std::as_bytes(std::span(bytes).subspan(offset, length)));
}

// The input with body_length, body_checksum and header_checksum made to
// match, or nothing when its header cannot be read that far.
std::optional<std::vector<std::uint8_t>> with_consistent_header(const std::uint8_t* data,
                                                                std::size_t size) {
  if (size < 2) return std::nullopt;
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::size_t header_end = 2 + (bytes[0] | bytes[1] << 8);
  if (header_end > size) return std::nullopt;
  const auto version = varint_at(bytes, 7, header_end);
  if (!version) return std::nullopt;
  const auto body_length = varint_at(bytes, version->offset + version->width, header_end);
  if (!body_length) return std::nullopt;
  const auto body_checksum = varint_at(bytes, body_length->offset + body_length->width, header_end);
  if (!body_checksum) return std::nullopt;
  const std::size_t header_checksum_start = body_checksum->offset + body_checksum->width;
  const auto header_checksum = varint_at(bytes, header_checksum_start, header_end);
  if (!header_checksum) return std::nullopt;

  const std::size_t body_size = size - header_end;
  store(bytes, *body_length, body_size);
  store(bytes, *body_checksum, crc_of(bytes, header_end, body_size));
  store(bytes, *header_checksum, crc_of(bytes, 2, header_checksum_start - 2));
  return bytes;
}

// Creation either refuses the model or yields a processor that runs: any
// invariant a hop reaches escapes as an exception and fails the run.
void run(std::shared_ptr<const oxa::oxamodel::LoadedModel> model) {
  auto processor = oxa::core::Processor::create(std::move(model));
  if (!processor) return;
  constexpr std::size_t kFrames = 256;
  constexpr std::uint16_t kChannels = 2;
  if ((*processor)->initialize({16000, kChannels, kFrames, false}) != 0) return;
  std::vector<float> audio(kChannels * kFrames);
  std::uint32_t state = 1;
  for (int call = 0; call < 4; ++call) {
    for (float& sample : audio) {
      state = state * 1664525u + 1013904223u;
      sample = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
    }
    (void)(*processor)->process(audio.data(), kChannels, kFrames);
  }
}

void load(std::span<const std::uint8_t> bytes) {
  // from_bytes copies the input to an aligned block of exactly its size, as
  // a mapped file would be, so that any overread is caught.
  auto model = oxa::oxamodel::LoadedModel::from_bytes(std::as_bytes(bytes));
  if (!model) return;
  (void)(*model)->optimal_num_frames(UINT32_MAX);
  run(std::move(*model));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  load({data, size});
  if (const auto consistent = with_consistent_header(data, size)) load(*consistent);
  return 0;
}
