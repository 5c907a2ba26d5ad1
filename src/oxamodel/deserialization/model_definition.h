#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "base/result.h"
#include "oxamodel/deserialization/decode_error.h"
#include "oxamodel/deserialization/network_config.h"
#include "oxamodel/deserialization/network_params.h"

namespace oxa::oxamodel {

// No network: spectra pass through unchanged and no speech probability is
// produced.
struct Passthrough {};

// The network family with its parameters and weights; the alternative index
// is the index stored in the file.
using ModelNetwork =
    std::variant<Passthrough, DeepFilterNetParams, DfnVadParams, FastEnhancerParams>;

struct ModelDefinition {
  std::string id;
  std::uint64_t persistent_arena_size = 0;  // bytes
  std::uint64_t stack_arena_size = 0;       // bytes
  std::uint64_t heap_arena_size = 0;        // bytes
  ModelNetwork network;
  NetworkConfig config;
};

struct DecodedDefinition {
  ModelDefinition definition;
  std::size_t consumed;  // bytes of the input the definition took
};

// Decodes one definition front to back. Tensor references resolve against
// data_region, and the decoded weights borrow from it: both ranges must
// outlive the result. Reading fewer bytes than given is not an error here.
Result<DecodedDefinition, DecodeError> decode_definition(std::span<const std::byte> bytes,
                                                         std::span<const std::byte> data_region);

}  // namespace oxa::oxamodel
