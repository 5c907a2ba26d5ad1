#pragma once

// Writes model files for tests. Built from the format's description alone,
// independently of the decoder it checks: its own byte writer, its own CRC-32
// and its own record layouts.
//
//   oxa::test::ConfigSpec config;
//   config.sample_rate = 16000;
//   config.hop_size = 160;
//   oxa::test::AlignedBytes file(oxa::test::passthrough_model_file({.config = config}));
//   parse_model_file(file.span());

#include <unistd.h>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::test {

// CRC-32 (IEEE 802.3) with the classic byte-wise table.
inline std::uint32_t reference_crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Where a tensor's floats lie in the data region, and its layout.
struct TensorRef {
  std::uint64_t start = 0;  // byte offsets into the data region
  std::uint64_t end = 0;
  std::uint64_t ndim = 1;
  std::array<std::uint64_t, 4> shape{1, 1, 1, 1};
  std::array<std::uint64_t, 4> strides{0, 0, 0, 1};
};

// Appends little-endian encodings.
class Encoder {
 public:
  std::vector<std::uint8_t> bytes;

  void u8(std::uint8_t value) { bytes.push_back(value); }
  void u16(std::uint16_t value) { le(value, 2); }
  void u32(std::uint32_t value) { le(value, 4); }
  void f32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    u32(bits);
  }
  // The shortest form.
  void varint(std::uint64_t value) {
    if (value <= 250) {
      u8(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
      varint_form(251, value);
    } else if (value <= 0xFFFFFFFF) {
      varint_form(252, value);
    } else {
      varint_form(253, value);
    }
  }
  // A chosen form: prefix 251, 252 or 253, then the value in 2, 4 or 8 bytes.
  void varint_form(std::uint8_t prefix, std::uint64_t value) {
    u8(prefix);
    le(value, prefix == 251 ? 2 : prefix == 252 ? 4 : 8);
  }
  void boolean(bool value) { u8(value ? 1 : 0); }
  void tag(bool present) { u8(present ? 1 : 0); }
  void string(std::string_view text) {
    varint(text.size());
    append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  void tensor(const TensorRef& ref) {
    varint(ref.start);
    varint(ref.end);
    varint(ref.ndim);
    for (std::uint64_t size : ref.shape) varint(size);
    for (std::uint64_t stride : ref.strides) varint(stride);
  }
  // Not inlined: gcc 12 mistakes a vector's growth for an overflow when it
  // sees the vector's earlier size.
  [[gnu::noinline]] void append(std::span<const std::uint8_t> more) {
    if (more.empty()) return;
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + more.size());
    std::memcpy(bytes.data() + old_size, more.data(), more.size());
  }

 private:
  void le(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
};

// Packs tensors one after another into a data region.
class DataRegion {
 public:
  std::vector<std::uint8_t> bytes;

  // A row-major tensor of 1 to 4 logical sizes holding `values`.
  TensorRef add(std::vector<std::uint64_t> dims, const std::vector<float>& values) {
    TensorRef ref;
    ref.ndim = dims.size();
    for (std::size_t i = 0; i < dims.size(); ++i) ref.shape[4 - dims.size() + i] = dims[i];
    std::uint64_t stride = 1;
    for (int i = 3; i >= 0; --i) {
      ref.strides[i] = stride;
      stride *= ref.shape[i];
    }
    // The data region is little-endian f32, as the host's floats are.
    static_assert(std::endian::native == std::endian::little);
    ref.start = bytes.size();
    bytes.resize(ref.start + values.size() * sizeof(float));
    if (!values.empty()) std::memcpy(bytes.data() + ref.start, values.data(), values.size() * 4);
    ref.end = bytes.size();
    return ref;
  }
};

struct DurationSpec {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
};

struct VadSpec {
  float sensitivity = 6.0f;
  DurationSpec minimum_speech_duration{0, 0};
  DurationSpec speech_hold_duration{0, 50'000'000};
};

struct DynamicOaSpec {
  DurationSpec smoothing_time{0, 100'000'000};
  DurationSpec gate_minimum_speech_duration{0, 20'000'000};
  DurationSpec gate_hold_duration{0, 200'000'000};
  float vad_threshold_low_clip = 0.1f;
  float vad_threshold_max = 0.6f;
  float max_dry_wet = 1.0f;
  float routing_vad_threshold = 0.5f;
  DurationSpec routing_time{1, 0};
};

// The framing and processor defaults of a model (its NetworkConfig).
struct ConfigSpec {
  std::uint32_t model_type = 0;  // 0, 1, or 2 for a network with a speech head
  std::uint32_t sample_rate = 48000;
  std::uint64_t fft_size = 960;
  std::uint64_t hop_size = 480;
  std::uint64_t lookahead_hops = 0;
  std::optional<float> default_enhancement_level{};
  std::optional<float> enhancement_level_scale{};
  std::optional<VadSpec> vad{};
  std::optional<DynamicOaSpec> dynamic_oa{};
};

struct DefinitionSpec {
  std::string id = "test-model";
  std::uint64_t persistent_arena_size = 0;
  std::uint64_t stack_arena_size = 0;
  std::uint64_t heap_arena_size = 0;
  ConfigSpec config{};
};

inline void write_duration(Encoder& e, const DurationSpec& d) {
  e.varint(d.seconds);
  e.varint(d.nanos);
}

inline void write_network_config(Encoder& e, const ConfigSpec& c) {
  e.varint(c.model_type);
  e.varint(c.sample_rate);
  e.varint(c.fft_size);
  e.varint(c.hop_size);
  e.varint(c.lookahead_hops);
  for (const std::optional<float>& value :
       {c.default_enhancement_level, c.enhancement_level_scale}) {
    e.tag(value.has_value());
    if (value) e.f32(*value);
  }
  e.tag(c.vad.has_value());
  if (c.vad) {
    e.f32(c.vad->sensitivity);
    write_duration(e, c.vad->minimum_speech_duration);
    write_duration(e, c.vad->speech_hold_duration);
  }
  e.tag(c.dynamic_oa.has_value());
  if (c.dynamic_oa) {
    const DynamicOaSpec& d = *c.dynamic_oa;
    write_duration(e, d.smoothing_time);
    write_duration(e, d.gate_minimum_speech_duration);
    write_duration(e, d.gate_hold_duration);
    e.f32(d.vad_threshold_low_clip);
    e.f32(d.vad_threshold_max);
    e.f32(d.max_dry_wet);
    e.f32(d.routing_vad_threshold);
    write_duration(e, d.routing_time);
  }
}

// A definition whose network is given already encoded (variant index and
// record).
inline std::vector<std::uint8_t> definition_bytes(const DefinitionSpec& spec,
                                                  std::span<const std::uint8_t> network) {
  Encoder e;
  e.string(spec.id);
  e.varint(spec.persistent_arena_size);
  e.varint(spec.stack_arena_size);
  e.varint(spec.heap_arena_size);
  e.append(network);
  write_network_config(e, spec.config);
  return std::move(e.bytes);
}

inline std::vector<std::uint8_t> passthrough_definition(const DefinitionSpec& spec = {}) {
  const std::uint8_t passthrough[] = {0};
  return definition_bytes(spec, passthrough);
}

// How the header of a file is written; the defaults are what a writer does.
struct FileOptions {
  std::uint32_t format_version = 4;
  // Ignored bytes after header_checksum.
  std::vector<std::uint8_t> header_rest;
  // 0 writes header_checksum in its shortest form; 251 or 252 force a form.
  std::uint8_t header_checksum_prefix = 0;
};

// A file of header_length, header and the given body, with correct checksums.
inline std::vector<std::uint8_t> container_file(std::span<const std::uint8_t> body,
                                                const FileOptions& options = {}) {
  const std::uint8_t magic[] = {0x5D, 0xE2, 0x4A, 0x91, 0x3F};
  Encoder header;
  header.append(magic);
  header.varint(options.format_version);
  header.varint(body.size());
  header.varint(reference_crc32(body));
  const std::uint32_t header_checksum = reference_crc32(header.bytes);
  if (options.header_checksum_prefix == 0) {
    header.varint(header_checksum);
  } else {
    header.varint_form(options.header_checksum_prefix, header_checksum);
  }
  header.append(options.header_rest);

  Encoder file;
  file.u16(static_cast<std::uint16_t>(header.bytes.size()));
  file.append(header.bytes);
  file.append(body);
  return std::move(file.bytes);
}

// A complete file around the definition and data region, with zero padding
// that starts the data region at a multiple of 64.
inline std::vector<std::uint8_t> model_file(std::span<const std::uint8_t> definition,
                                            std::span<const std::uint8_t> data_region = {},
                                            const FileOptions& options = {}) {
  // The padding depends on the header length, which depends on the body
  // length and checksum: try each padding until one lines the data up. In
  // the rare case that none does, a byte of ignored header rest breaks the
  // cycle.
  FileOptions attempt = options;
  for (int extra_rest = 0; extra_rest < 4; ++extra_rest) {
    for (std::size_t padding = 0; padding < 64; ++padding) {
      Encoder body;
      body.u32(static_cast<std::uint32_t>(definition.size()));
      body.append(definition);
      body.bytes.resize(body.bytes.size() + padding, 0);
      body.append(data_region);
      std::vector<std::uint8_t> file = container_file(body.bytes, attempt);
      if ((file.size() - data_region.size()) % 64 == 0) return file;
    }
    attempt.header_rest.push_back(0);
  }
  throw std::runtime_error("no padding aligns the data region");
}

inline std::vector<std::uint8_t> passthrough_model_file(const DefinitionSpec& spec = {}) {
  return model_file(passthrough_definition(spec));
}

// A copy of bytes at a 64-byte-aligned address, optionally shifted by
// `offset` bytes to test misaligned input.
class AlignedBytes {
 public:
  explicit AlignedBytes(std::span<const std::uint8_t> bytes, std::size_t offset = 0)
      : size_(bytes.size()),
        offset_(offset),
        base_(static_cast<std::uint8_t*>(
            ::operator new (offset + bytes.size() + 1, std::align_val_t{64}))) {
    if (!bytes.empty()) std::memcpy(base_ + offset_, bytes.data(), bytes.size());
  }
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  ~AlignedBytes() { ::operator delete (base_, std::align_val_t{64}); }

  std::span<const std::byte> span() const {
    return {reinterpret_cast<const std::byte*>(base_ + offset_), size_};
  }
  std::uint8_t& operator[](std::size_t i) { return base_[offset_ + i]; }

 private:
  std::size_t size_;
  std::size_t offset_;
  std::uint8_t* base_;
};

// A file in the temporary directory holding the given bytes, removed again
// on destruction.
class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/oxa-model-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    const bool written = bytes.empty() || ::write(fd, bytes.data(), bytes.size()) ==
                                              static_cast<ssize_t>(bytes.size());
    ::close(fd);
    path_ = pattern;
    if (!written) {
      std::remove(path_.c_str());
      throw std::runtime_error("cannot write " + path_);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace oxa::test
