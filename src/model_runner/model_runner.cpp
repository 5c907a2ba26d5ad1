/*
 * Builds a ModelRunner and steps its network. build checks the window size, creates the arenas and
 * constructs the runner, then probes it with one silent hop that reset undoes. process shifts the
 * window by one frame and writes the new spectrum into the newest column. It then steps the
 * network on the whole window and copies frame 0 of the output back into the spectrum. A runner
 * without a network leaves spectra unchanged and reports no probability.
 */
#include "model_runner/model_runner.h"

#include <algorithm>
#include <utility>

#include "base/invariant.h"

namespace oxa::runner {

Result<std::unique_ptr<ModelRunner>> ModelRunner::build(const oxamodel::ModelDefinition& definition,
                                                        NetworkSlot slot) {
  // Each hop writes its spectrum into the window's newest column.
  if (slot.network != nullptr && slot.frames == 0) {
    return Error{"a network needs a window of at least one frame"};
  }
  auto arenas = morvak::Arenas::create(definition.persistent_arena_size,
                                       definition.stack_arena_size, definition.heap_arena_size);
  if (!arenas) return arenas.error();
  const size_t bins = definition.config.fft_size / 2 + 1;
  size_t window_size;
  // The window holds 2 · bins · frames floats; the bound on bins also keeps 2 * bins from
  // overflowing. Example: 481 bins and 4 frames give 3848 floats.
  if (__builtin_mul_overflow(2 * bins, slot.frames, &window_size) || bins > SIZE_MAX / 4) {
    return Error{"the spectrum window does not fit in memory"};
  }
  std::unique_ptr<ModelRunner> runner(
      new ModelRunner(definition, std::move(*arenas), std::move(slot), bins, window_size));
  if (auto probed = runner->probe(); !probed) return probed.error();
  return runner;
}

ModelRunner::ModelRunner(const oxamodel::ModelDefinition& definition,
                         std::unique_ptr<morvak::Arenas> arenas, NetworkSlot slot, size_t bins,
                         size_t window_size)
    : definition_(definition),
      arenas_(std::move(arenas)),
      network_(std::move(slot.network)),
      bins_(bins),
      frames_(slot.frames),
      window_(window_size, 0.0f) {}

bool ModelRunner::has_speech_probability() const {
  return network_ != nullptr && network_->has_speech_probability();
}

Result<void> ModelRunner::probe() {
  if (network_ == nullptr) return {};
  std::vector<std::complex<float>> silence(bins_);
  try {
    // An InvariantViolation thrown during this hop becomes the build error.
    process(silence);
  } catch (const InvariantViolation& violation) {
    return Error{violation.what()};
  }
  // Clears the probe's silent frame and any network state the probe left behind.
  reset();
  return {};
}

std::optional<float> ModelRunner::process(std::span<std::complex<float>> spectrum) {
  if (network_ == nullptr) return std::nullopt;
  OXA_INVARIANT(spectrum.size() <= bins_, "spectrum of %zu bins exceeds the window's %zu",
                spectrum.size(), bins_);
  const size_t frames = frames_;
  float* const window = window_.data();
  // Row r is plane r / bins and bin r % bins, with frames floats per row. Moving every row left by
  // one drops the oldest frame and frees the last column for the new one.
  for (size_t row = 0; row < 2 * bins_; ++row) {
    float* const columns = window + row * frames;
    std::copy(columns + 1, columns + frames, columns);
  }
  float* const real = window + frames - 1;
  // Example: with 3 bins and 4 frames, the newest imaginary value of bin 1 sits at 12 + 4 + 3 =
  // 19.
  float* const imaginary = real + bins_ * frames;
  for (size_t k = 0; k < spectrum.size(); ++k) {
    real[k * frames] = spectrum[k].real();
    imaginary[k * frames] = spectrum[k].imag();
  }

  morvak::NetworkOutput output = network_->step(
      *arenas_, morvak::Tensor::borrowed_mut(
                    window, window_.size(), morvak::Shape{1, 2, bins_, frames},
                    morvak::Strides::contiguous(morvak::Shape{1, 2, bins_, frames})));
  const morvak::Tensor& y = output.spectrum;
  for (size_t k = 0; k < spectrum.size(); ++k) {
    spectrum[k] = {y.at(0, 0, k, 0), y.at(0, 1, k, 0)};
  }
  if (!network_->has_speech_probability()) return std::nullopt;
  OXA_INVARIANT(output.speech_probability.has_value(), "Model should have a VAD output");
  OXA_INVARIANT(output.speech_probability->len() > 0, "speech probability is empty");
  return output.speech_probability->data()[0];
}

void ModelRunner::reset() {
  std::fill(window_.begin(), window_.end(), 0.0f);
  if (network_ != nullptr) network_->reset_state();
}

}  // namespace oxa::runner
