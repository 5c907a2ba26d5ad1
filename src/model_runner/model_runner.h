#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "model_runner/network_slot.h"
#include "morvak/arena/arenas.h"
#include "oxamodel/deserialization/model_definition.h"

namespace oxa::runner {

// Steps a model's network once per hop over a sliding window of the most
// recent spectra. Owns the network, its arenas and the window; borrows the
// definition, whose model must outlive the runner.
//
// Building allocates everything; process allocates nothing.
class ModelRunner {
 public:
  // Builds around the definition's network (see instantiate; tests plug in
  // scripted ones).
  static Result<std::unique_ptr<ModelRunner>> build(const oxamodel::ModelDefinition& definition,
                                                    NetworkSlot slot);

  const std::string& model_id() const { return definition_.id; }
  const oxamodel::NetworkConfig& config() const { return definition_.config; }
  // Whether process delivers a speech probability on every hop.
  bool has_speech_probability() const;

  // One hop: `spectrum` (at most fft_size / 2 + 1 bins) becomes the
  // enhanced spectrum. Returns the speech probability when the network has
  // one.
  std::optional<float> process(std::span<std::complex<float>> spectrum);

  // Clears the window and the network's recurrent state: the next hop
  // behaves like the first of a fresh runner.
  void reset();

  size_t window_frames() const { return frames_; }
  // The memory the network steps in, with its high-water marks.
  const morvak::Arenas& arenas() const { return *arenas_; }
  std::span<const float> window() const { return window_; }

 private:
  ModelRunner(const oxamodel::ModelDefinition& definition, std::unique_ptr<morvak::Arenas> arenas,
              NetworkSlot slot, size_t bins, size_t window_size);
  // One hop on silence, so that a network that breaks its own invariants
  // is refused here rather than while audio runs.
  Result<void> probe();

  const oxamodel::ModelDefinition& definition_;
  std::unique_ptr<morvak::Arenas> arenas_;
  std::unique_ptr<morvak::Network> network_;
  size_t bins_;
  size_t frames_;
  std::vector<float> window_;  // real plane then imaginary, bin-major, newest frame last
};

}  // namespace oxa::runner
