/*
 * Decodes a ModelDefinition from the definition section in file order: the id string, three arena
 * sizes, the network variant with its parameters, then the network config. Fields of the braced
 * initialisers are evaluated left to right, which is what keeps the reads in file order. A
 * TensorDecodeScope over the data region is held for the whole decode, and the Decoder's sticky
 * failure lets every field be read unconditionally and checked once at the end. The number of
 * bytes read is returned so that the caller can demand an exact fit.
 */
#include <limits>

#include "oxamodel/deserialization/model_definition.h"
#include "oxamodel/deserialization/network_params_decode.h"
#include "oxamodel/deserialization/tensor_decode.h"

namespace oxa::oxamodel {
namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Seconds, then nanoseconds; whole seconds among the nanoseconds are carried.
Duration read_duration(Decoder& d) {
  // For example, 2 s with 1'500'000'000 ns carries 1, giving {3, 500'000'000}.
  std::uint64_t seconds = d.varint64();
  const std::uint32_t nanos = d.varint32();
  const std::uint64_t carry = nanos / kNanosPerSecond;
  // Only the carry can overflow seconds, and only when seconds is within 4 of the largest u64,
  // since a u32 nanos carries at most 4.
  if (seconds > std::numeric_limits<std::uint64_t>::max() - carry) {
    d.fail(decode_error::Message{"Duration seconds overflow when carrying nanoseconds"});
    return {};
  }
  return {.seconds = seconds + carry, .nanos = nanos % kNanosPerSecond};
}

std::optional<float> read_optional_f32(Decoder& d) {
  return read_optional(d, "Option<f32>", [](Decoder& r) { return r.f32(); });
}

VadConfig read_vad_config(Decoder& d) {
  return {.sensitivity = d.f32(),
          .minimum_speech_duration = read_duration(d),
          .speech_hold_duration = read_duration(d)};
}

DynamicOaConfig read_dynamic_oa_config(Decoder& d) {
  return {.smoothing_time = read_duration(d),
          .gate_minimum_speech_duration = read_duration(d),
          .gate_hold_duration = read_duration(d),
          .vad_threshold_low_clip = d.f32(),
          .vad_threshold_max = d.f32(),
          .max_dry_wet = d.f32(),
          .routing_vad_threshold = d.f32(),
          .routing_time = read_duration(d)};
}

NetworkConfig read_network_config(Decoder& d) {
  // variant_index has already bounded the index below 3, so the cast always names a declared
  // ModelType; after a failure it yields 0 and Type0.
  return {.model_type = static_cast<ModelType>(d.variant_index("ModelType", 3)),
          .sample_rate = d.varint32(),
          .fft_size = d.varint64(),
          .hop_size = d.varint64(),
          .lookahead_hops = d.varint64(),
          .default_enhancement_level = read_optional_f32(d),
          .enhancement_level_scale = read_optional_f32(d),
          .vad = read_optional(d, "Option<VadConfig>", read_vad_config),
          .dynamic_oa = read_optional(d, "Option<DynamicOaConfig>", read_dynamic_oa_config)};
}

ModelNetwork read_network(Decoder& d) {
  // Index 0 is Passthrough and carries no bytes; the default branch also receives the 0 returned
  // on a failed read, so no parameter decoder runs after a bad index.
  switch (d.variant_index("ModelNetwork", 4)) {
    case 1:
      return read_deep_filter_net_params(d);
    case 2:
      return read_dfn_vad_params(d);
    case 3:
      return read_fast_enhancer_params(d);
    default:
      return Passthrough{};
  }
}

}  // namespace

Result<DecodedDefinition, DecodeError> decode_definition(std::span<const std::byte> bytes,
                                                         std::span<const std::byte> data_region) {
  // Must be constructed before any parameter decoder runs and stays alive until the function
  // returns.
  const TensorDecodeScope scope(data_region);
  Decoder d(bytes);
  ModelDefinition definition{.id = d.string(),
                             .persistent_arena_size = d.varint64(),
                             .stack_arena_size = d.varint64(),
                             .heap_arena_size = d.varint64(),
                             .network = read_network(d),
                             .config = read_network_config(d)};
  if (d.failed()) return d.error();
  // position() counts bytes of `bytes` only, which the container compares against the declared
  // definition length.
  return DecodedDefinition{std::move(definition), d.position()};
}

}  // namespace oxa::oxamodel
