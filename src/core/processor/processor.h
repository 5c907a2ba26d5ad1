#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "core/mixing/environment.h"
#include "core/mixing/smart_routing.h"
#include "core/mixing/smooth_mixer.h"
#include "core/processor/audio_config.h"
#include "core/processor/parameter_state.h"
#include "core/processor/telemetry_figures.h"
#include "core/vad/speech_detector.h"
#include "core/vad/vad_state.h"
#include "dsp/block/audio_block.h"
#include "dsp/block/delay_line.h"
#include "dsp/block/multi_channel_ring_buffer.h"
#include "dsp/stft/virtual_rate.h"
#include "model_runner/model_runner.h"
#include "oxa/oxa.h"
#include "oxamodel/model.h"

namespace oxa::core {

// Enhances one audio stream: queues the caller's samples, cuts them into
// hops, runs each hop's mono downmix through the model's network, judges
// speech, mixes the result into every channel with that channel's delayed
// dry signal and hands back exactly as many samples as came in, delayed by
// a constant that initialize reports.
//
// Phases: create builds the runner; initialize sizes every buffer for a
// stream; process allocates nothing and takes no lock. One thread at a
// time; the parameter and VAD states are shared with context handles on
// any thread.
class Processor {
 public:
  // Refuses (with the reason) a model whose network cannot be run.
  static Result<std::unique_ptr<Processor>> create(
      std::shared_ptr<const oxamodel::LoadedModel> model);
  // Around a network built elsewhere: tests plug in scripted ones.
  static Result<std::unique_ptr<Processor>> create(
      std::shared_ptr<const oxamodel::LoadedModel> model, runner::NetworkSlot network);

  // 0, or OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED leaving the processor
  // uninitialized.
  OxaErrorCode initialize(const AudioConfig& config);

  // Replaces `audio` (num_channels rows of num_frames samples) with its
  // enhanced version. 0, OXA_ERROR_NOT_INITIALIZED, or
  // OXA_ERROR_AUDIO_CONFIG_MISMATCH with `audio` zeroed. A violated engine
  // invariant propagates and leaves the processor uninitialized.
  OxaErrorCode process(float* audio, uint16_t num_channels, size_t num_frames);

  const std::shared_ptr<ParameterState>& parameter_state() const { return parameters_; }
  const std::shared_ptr<VadState>& vad_state() const { return vad_; }
  const SampleCounters& counters() const { return counters_; }
  const CallFigures& call_figures() const { return figures_; }

 private:
  static Result<std::unique_ptr<Processor>> build(
      std::shared_ptr<const oxamodel::LoadedModel> model, runner::NetworkSlot network);
  Processor(std::shared_ptr<const oxamodel::LoadedModel> model,
            std::unique_ptr<runner::ModelRunner> runner, dsp::VirtualRateStft stft,
            const MixerSwitches& switches, size_t output_delay);

  OxaErrorCode process_call(float* audio, uint16_t num_channels, size_t num_frames);
  void process_network_hop(float wet, bool bypass, float enhancement_level);
  void process_passthrough_hop();
  void mix(std::optional<float> probability, float wet, bool bypass, float enhancement_level);
  // Network, analysis, detector and mixer back to silence; the queued
  // audio stays.
  void reset_processing();
  // Also empties the queues and refills their latency.
  void reset_all();

  // Declared first, destroyed last: the runner borrows its definition.
  std::shared_ptr<const oxamodel::LoadedModel> model_;
  std::unique_ptr<runner::ModelRunner> runner_;
  const oxamodel::NetworkConfig& network_;
  MixerSwitches switches_;

  AudioConfig config_;
  bool initialized_ = false;
  bool processed_since_reset_ = false;

  dsp::VirtualRateStft stft_;
  std::vector<std::complex<float>> spectrum_;
  dsp::MultiChannelRingBuffer input_;
  dsp::MultiChannelRingBuffer output_;
  dsp::DelayLine dry_delay_;
  dsp::PlanarBlock hop_block_;
  dsp::MonoBlock enhanced_;  // mono A
  dsp::MonoBlock scratch_;   // mono B

  std::shared_ptr<ParameterState> parameters_;
  std::shared_ptr<VadState> vad_;
  SpeechDetector detector_;
  float enhancement_level_scale_;
  std::optional<SmoothMixer> smooth_mixer_;
  SmartRouting routing_;

  SampleCounters counters_;
  CallFigures figures_;
};

}  // namespace oxa::core
