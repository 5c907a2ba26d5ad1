/*
 * Turns a model definition into a NetworkSlot by visiting its network parameters. A pass-through
 * gives an empty slot. Each network type is first checked against the definition's framing, then
 * created, and its window length is recorded. A creation error or a bin mismatch comes back as the
 * Result.
 */
#include "model_runner/instantiate.h"

#include <string>
#include <variant>

#include "morvak/custom_layers/dfn/deep_filter_net.h"
#include "morvak/custom_layers/dfn_vad/dfn_vad.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer.h"

namespace oxa::runner {

namespace {

// The runner's window has the framing's bins; a network reading another
// number of bins would index past it.
Result<void> check_bins(const char* network, uint64_t network_fft_size,
                        const oxamodel::NetworkConfig& config) {
  // Comparing halves compares bin counts, N / 2 + 1. Example: 960 and 961 both give 481 bins and
  // pass, while 960 and 962 do not.
  if (network_fft_size / 2 == config.fft_size / 2) return {};
  return Error{std::string(network) + " fft_size " + std::to_string(network_fft_size) +
               " does not match the model's framing fft_size " + std::to_string(config.fft_size)};
}

template <class Built>
Result<NetworkSlot> slot_of(Result<Built> built) {
  if (!built) return built.error();
  const size_t frames = (*built)->window_frames();
  return NetworkSlot{std::move(*built), frames};
}

}  // namespace

Result<NetworkSlot> instantiate(const oxamodel::ModelDefinition& definition) {
  const oxamodel::NetworkConfig& config = definition.config;
  return std::visit(
      [&](const auto& params) -> Result<NetworkSlot> {
        using Params = std::decay_t<decltype(params)>;
        if constexpr (std::is_same_v<Params, oxamodel::Passthrough>) {
          return NetworkSlot{};
        } else if constexpr (std::is_same_v<Params, oxamodel::DeepFilterNetParams>) {
          OXA_TRY(check_bins("DeepFilterNet", params.fft_size, config));
          return slot_of(morvak::DeepFilterNet::create(params));
        } else if constexpr (std::is_same_v<Params, oxamodel::DfnVadParams>) {
          OXA_TRY(check_bins("DfnVad", params.fft_size, config));
          return slot_of(morvak::DfnVad::create(params));
        } else {
          OXA_TRY(check_bins("FastEnhancer", params.fft_size, config));
          return slot_of(morvak::FastEnhancer::create(params));
        }
      },
      definition.network);
}

}  // namespace oxa::runner
