#pragma once

#include <memory>
#include <vector>

#include "model_runner/network_slot.h"

namespace oxa::test {

// What a ScriptedNetwork does on its next steps; the test keeps a
// reference and changes it between hops.
struct NetworkScript {
  float gain = 1.0f;                 // applied to the newest window frame
  float probability = 0.0f;          // reported when the network has a speech head
  std::vector<float> probabilities;  // consumed one per step before `probability`
  bool has_probability = true;
  bool withhold_probability = false;  // breaks its promise of a probability
  int steps = 0;
  int resets = 0;
};

// A network that returns its newest window frame times a gain, with a
// scripted speech probability; its output lives in the stack arena like a
// real network's.
class ScriptedNetwork final : public morvak::Network {
 public:
  explicit ScriptedNetwork(std::shared_ptr<NetworkScript> script) : script_(std::move(script)) {}

  morvak::NetworkOutput step(morvak::Arenas& arenas, const morvak::Tensor& window) override {
    ++script_->steps;
    const size_t bins = window.size(2);
    const size_t newest = window.size(3) - 1;
    auto spectrum = morvak::Tensor::empty_in(arenas.stack, morvak::Shape{1, 2, bins, 1});
    for (size_t plane = 0; plane < 2; ++plane) {
      for (size_t k = 0; k < bins; ++k) {
        spectrum.mut_at(0, plane, k, 0) = window.at(0, plane, k, newest) * script_->gain;
      }
    }
    morvak::NetworkOutput output{std::move(spectrum), std::nullopt};
    if (script_->has_probability && !script_->withhold_probability) {
      auto probability = morvak::Tensor::empty_in(arenas.stack, morvak::Shape{1, 1});
      float value = script_->probability;
      if (!script_->probabilities.empty()) {
        value = script_->probabilities.front();
        script_->probabilities.erase(script_->probabilities.begin());
      }
      probability.mut_at(0, 0, 0, 0) = value;
      output.speech_probability = std::move(probability);
    }
    return output;
  }

  void reset_state() override { ++script_->resets; }
  bool has_speech_probability() const override { return script_->has_probability; }

 private:
  std::shared_ptr<NetworkScript> script_;
};

// Hands back its whole window, so the runner reads the oldest frame: a
// network that looks frames - 1 hops ahead.
class WindowEcho final : public morvak::Network {
 public:
  morvak::NetworkOutput step(morvak::Arenas&, const morvak::Tensor& window) override {
    return {window.view(), std::nullopt};
  }
  void reset_state() override {}
  bool has_speech_probability() const override { return false; }
};

// A one-frame network slot around a script.
inline runner::NetworkSlot scripted_slot(std::shared_ptr<NetworkScript> script, size_t frames = 1) {
  return {std::make_unique<ScriptedNetwork>(std::move(script)), frames};
}

// Stack bytes a ScriptedNetwork needs for `bins` bins.
inline size_t scripted_stack_bytes(size_t bins) { return 2 * 64 + 4 * (2 * bins + 1); }

}  // namespace oxa::test
