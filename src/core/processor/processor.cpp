/*
 * Runs a model's enhancement network on an audio stream. create loads and checks the model and
 * builds the network runner and a native-rate STFT; initialize sizes the queues, delay line and
 * mixer for one stream configuration; process queues each call's frames, runs every complete hop
 * through the network path or a passthrough path, and returns the same number of frames from the
 * output queue. Parameters and the speech decision live in state shared with context handles and
 * are read once per call. A processor refuses audio until initialize succeeds, and again after a
 * hop throws.
 */
#include "core/processor/processor.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/processor/model_settings.h"
#include "dsp/block/channel_mix.h"
#include "model_runner/instantiate.h"

namespace oxa::core {
namespace {

constexpr uint32_t kMinSampleRate = 8000;
constexpr uint32_t kMaxSampleRate = 192000;
// Caps the detector's hold at 300 hops of audio: a 480-sample hop at 48000 Hz gives 3.0 s.
constexpr size_t kMaximumHoldHops = 300;

// (w − E) + lookahead × E samples, or nothing when that overflows.
std::optional<size_t> analysis_delay(size_t fft, size_t hop, uint64_t lookahead_hops) {
  size_t lookahead;
  size_t delay;
  // Example: w = 960, E = 480 and one look-ahead hop give 480 + 480 = 960 samples.
  if (__builtin_mul_overflow(lookahead_hops, hop, &lookahead) ||
      __builtin_add_overflow(fft - hop, lookahead, &delay)) {
    return std::nullopt;
  }
  return delay;
}

float maximum_hold(size_t hop, uint32_t sample_rate) {
  return static_cast<float>(kMaximumHoldHops * hop) / static_cast<float>(sample_rate);
}

}  // namespace

Result<std::unique_ptr<Processor>> Processor::create(
    std::shared_ptr<const oxamodel::LoadedModel> model) {
  auto network = runner::instantiate(model->definition());
  if (!network) return network.error();
  return create(std::move(model), std::move(*network));
}

Result<std::unique_ptr<Processor>> Processor::create(
    std::shared_ptr<const oxamodel::LoadedModel> model, runner::NetworkSlot network) {
  // Whatever building throws (a network breaking its invariants on the probe
  // hop, sizes beyond memory) refuses the model.
  try {
    return build(std::move(model), std::move(network));
  } catch (const std::exception& failure) {
    return Error{failure.what()};
  }
}

Result<std::unique_ptr<Processor>> Processor::build(
    std::shared_ptr<const oxamodel::LoadedModel> model, runner::NetworkSlot network) {
  const oxamodel::NetworkConfig& config = model->config();
  // The runner is built before the check because only it knows whether the network yields a speech
  // probability.
  auto runner = runner::ModelRunner::build(model->definition(), std::move(network));
  if (!runner) return runner.error();
  const MixerSwitches switches = read_mixer_switches();
  OXA_TRY(check_runnable(config, (*runner)->has_speech_probability(), switches));
  // This native-rate transform only has to be valid here; initialize replaces it with one for the
  // stream rate.
  auto stft = dsp::VirtualRateStft::create(config.fft_size, config.hop_size, config.sample_rate,
                                           config.sample_rate);
  if (!stft) return stft.error();
  const auto delay = analysis_delay(config.fft_size, config.hop_size, config.lookahead_hops);
  if (!delay) return Error{"the look-ahead delay does not fit in memory"};
  return std::unique_ptr<Processor>(
      new Processor(std::move(model), std::move(*runner), std::move(*stft), switches, *delay));
}

// Members are initialized in declaration order, and this list reads runner_ to fill network_ and
// network_ to fill the rest, so those two must stay declared ahead of their readers. config_
// starts at the native rate, so the first initialize rescales the counters from that rate.
Processor::Processor(std::shared_ptr<const oxamodel::LoadedModel> model,
                     std::unique_ptr<runner::ModelRunner> runner, dsp::VirtualRateStft stft,
                     const MixerSwitches& switches, size_t output_delay)
    : model_(std::move(model)),
      runner_(std::move(runner)),
      network_(runner_->config()),
      switches_(switches),
      config_{.sample_rate = network_.sample_rate,
              .num_channels = 0,
              .num_frames = network_.hop_size,
              .allow_variable_frames = false},
      stft_(std::move(stft)),
      spectrum_(stft_.spectrum_size()),
      parameters_(std::make_shared<ParameterState>(
          output_delay, network_.default_enhancement_level.value_or(1.0f))),
      vad_(std::make_shared<VadState>(vad_defaults(network_),
                                      network_.model_type == oxamodel::ModelType::SpeechHead,
                                      maximum_hold(network_.hop_size, network_.sample_rate))),
      detector_(vad_->probability_mode() ? SpeechDetector::Mode::Probability
                                         : SpeechDetector::Mode::Energy,
                network_.sample_rate, network_.hop_size, vad_->parameters()),
      enhancement_level_scale_(network_.enhancement_level_scale.value_or(1.0f)),
      routing_(switches.smart_routing_enabled,
               network_.dynamic_oa ? network_.dynamic_oa->routing_vad_threshold : 0.0f,
               routing_hops(network_)) {}

// Cleared first so that every failure below leaves the processor refusing to process.
OxaErrorCode Processor::initialize(const AudioConfig& config) {
  initialized_ = false;
  if (config.sample_rate < kMinSampleRate || config.sample_rate > kMaxSampleRate) {
    return OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED;
  }
  // The stream-rate transform maps the caller's rate onto the network's; its stream hop sizes
  // every queue below.
  auto stft = dsp::VirtualRateStft::create(network_.fft_size, network_.hop_size, config.sample_rate,
                                           network_.sample_rate);
  if (config.num_channels == 0 || config.num_frames == 0 || !stft) {
    return OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED;
  }
  const size_t hop = stft->stream_hop();
  const size_t latency = buffering_latency(config.num_frames, hop, config.allow_variable_frames);
  const auto analysis = analysis_delay(stft->virtual_fft_size(), hop, network_.lookahead_hops);
  // Example: 441 frames, stream hop 480, analysis delay 960, fixed frames: latency 477, delay
  // 1437, ring capacity 918, delay capacity 2877.
  size_t delay, ring_capacity, delay_capacity;
  if (!analysis || __builtin_add_overflow(latency, *analysis, &delay) ||
      __builtin_add_overflow(latency, config.num_frames, &ring_capacity) ||
      __builtin_add_overflow(3 * hop, delay, &delay_capacity)) {
    return OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED;
  }
  // Allocation and size failures become UNSUPPORTED; members already replaced go unused because
  // initialized_ is still false.
  try {
    stft_ = std::move(*stft);
    hop_block_ = dsp::PlanarBlock(config.num_channels, hop);
    input_ = dsp::MultiChannelRingBuffer(config.num_channels, ring_capacity, 0);
    output_ = dsp::MultiChannelRingBuffer(config.num_channels, ring_capacity, latency);
    enhanced_ = dsp::MonoBlock(hop);
    scratch_ = dsp::MonoBlock(hop);
    dry_delay_ = dsp::DelayLine(config.num_channels, delay_capacity, *analysis);
    // The mixer starts from the current enhancement level, since a context may have set it before
    // initialize.
    if (network_.dynamic_oa && !switches_.postprocessing_skipped) {
      smooth_mixer_.emplace(with_environment_overrides(smooth_mixer_settings(*network_.dynamic_oa)),
                            hop, config.sample_rate, parameters_->enhancement_level());
    } else {
      smooth_mixer_.reset();
    }
  } catch (const std::bad_alloc&) {
    return OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED;
  } catch (const std::length_error&) {
    return OXA_ERROR_AUDIO_CONFIG_UNSUPPORTED;
  }
  parameters_->set_output_delay(delay);
  detector_.retime(config.sample_rate, hop);
  vad_->set_maximum_hold(maximum_hold(hop, config.sample_rate));
  runner_->reset();
  if (config.sample_rate != config_.sample_rate) {
    counters_.rescale(config_.sample_rate, config.sample_rate);
  }
  config_ = config;
  initialized_ = true;
  return OXA_SUCCESS;
}

OxaErrorCode Processor::process(float* audio, uint16_t num_channels, size_t num_frames) {
  if (!initialized_) return OXA_ERROR_NOT_INITIALIZED;
  try {
    return process_call(audio, num_channels, num_frames);
  } catch (...) {
    // A hop broke off half way: the queues no longer line up, so nothing
    // runs again until the next initialize rebuilds them.
    initialized_ = false;
    throw;
  }
}

OxaErrorCode Processor::process_call(float* audio, uint16_t num_channels, size_t num_frames) {
  figures_ = {};
  const float enhancement_level = parameters_->enhancement_level();
  const bool bypass = parameters_->bypass();
  // All hops of this call use one reading of each parameter. Example: scale 1 and level 0.5 give
  // wet 0.5; bypass forces 0.
  const float wet = bypass ? 0.0f : enhancement_level_scale_ * enhancement_level;
  detector_.apply(vad_->parameters());
  // A detector context in use keeps the network running even when none of its output is heard.
  const bool network_path = wet > 0.0f || vad_->in_use();

  // A requested reset clears everything, queues included. Otherwise the first call on the
  // passthrough path after network hops resets the network state once, so a later return to the
  // network starts fresh.
  if (parameters_->take_reset_request()) {
    reset_all();
  } else if (!network_path && processed_since_reset_) {
    reset_processing();
    processed_since_reset_ = false;
  }

  const bool frames_fit = config_.allow_variable_frames ? num_frames <= config_.num_frames
                                                        : num_frames == config_.num_frames;
  // On any mismatch the caller's buffer is zeroed rather than left holding input.
  auto mismatch = [&] {
    std::fill_n(audio, size_t{num_channels} * num_frames, 0.0f);
    return OXA_ERROR_AUDIO_CONFIG_MISMATCH;
  };
  if (num_channels != config_.num_channels || !frames_fit) return mismatch();
  if (!input_.push_sequential({audio, num_channels, num_frames})) return mismatch();
  // Each pass consumes one stream hop; leftover frames wait in the input ring for the next call.
  while (input_.channel(0).filled() >= stft_.stream_hop()) {
    if (network_path) {
      process_network_hop(wet, bypass, enhancement_level);
    } else {
      process_passthrough_hop();
    }
    if (!output_.push_block(hop_block_)) return mismatch();
  }
  if (output_.channel(0).filled() < num_frames) return mismatch();
  output_.pop_sequential({audio, num_channels, num_frames});
  return OXA_SUCCESS;
}

// Order matters: hop_block_ is downmixed for the network before the dry delay shifts it in place,
// so the network sees current input while hop_block_ ends up holding input delayed to line up with
// the network output.
void Processor::process_network_hop(float wet, bool bypass, float enhancement_level) {
  input_.pop_block(hop_block_);
  processed_since_reset_ = true;
  counters_.processed += stft_.stream_hop();
  dsp::downmix(hop_block_, enhanced_);
  figures_.input_clipping += count_clipping(enhanced_.samples());
  dry_delay_.process(hop_block_);

  stft_.forward(enhanced_.samples(), spectrum_);
  const std::optional<float> probability = runner_->process(spectrum_);
  stft_.inverse(spectrum_, enhanced_.samples());

  // The detector gets scratch_ as writable space, so the dry downmix into scratch_ has to come
  // after it.
  const bool speech = detector_.update(probability, enhanced_.samples(), scratch_.samples());
  vad_->set_decision(speech);
  if (speech) counters_.speech += stft_.stream_hop();

  dsp::downmix(hop_block_, scratch_);
  figures_.add_snr(enhanced_.samples(), scratch_.samples());
  mix(probability, wet, bypass, enhancement_level);
  figures_.output_clipping += count_clipping(enhanced_.samples());
}

void Processor::mix(std::optional<float> probability, float wet, bool bypass,
                    float enhancement_level) {
  if (!smooth_mixer_) {
    dsp::mix(enhanced_, hop_block_, wet);
    return;
  }
  // Bypass promises the delayed input, also while the detector keeps the
  // network running.
  if (bypass) return;
  // scratch_ holds the delayed dry downmix.
  smooth_mixer_->track_enhancement_level(enhancement_level);
  // The probability is present here: check_runnable refused any network without a speech
  // probability whenever a smooth mixer can exist.
  if (routing_.holds(*probability)) {
    dsp::mix(enhanced_, hop_block_, 0.5f);
    return;
  }
  // The smooth mixer has already applied its own dry/wet share and gain, so the final mix takes
  // the enhanced hop whole.
  smooth_mixer_->process(scratch_.samples(), enhanced_.samples(), *probability);
  dsp::mix(enhanced_, hop_block_, 1.0f);
}

// The dry delay still runs, so the passthrough path keeps the same latency and switching paths
// does not shift the audio.
void Processor::process_passthrough_hop() {
  input_.pop_block(hop_block_);
  dry_delay_.process(hop_block_);
  counters_.bypassed += stft_.stream_hop();
}

// Keeps the queues and delay line, which carry audio across a path switch.
void Processor::reset_processing() {
  runner_->reset();
  stft_.reset();
  detector_.reset();
  if (smooth_mixer_) smooth_mixer_->reset();
  routing_.reset();
}

void Processor::reset_all() {
  input_.reset();
  output_.reset();
  dry_delay_.reset();
  reset_processing();
}

}  // namespace oxa::core
