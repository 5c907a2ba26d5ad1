/*
 * Turns each hop into one measure, the network's probability or the energy of a noise-gated copy
 * of the enhanced hop, and passes it to a Hysteresis whose window and minimum run are durations
 * converted to hops at the current rate and hop size. apply re-reads the parameters; retime keeps
 * the durations when the rate or hop changes.
 */
#include "core/vad/speech_detector.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "core/durations.h"

namespace oxa::core {
namespace {
constexpr uint32_t kGateRateAtCreate = 48000;
}

SpeechDetector::SpeechDetector(Mode mode, uint32_t sample_rate, size_t hop,
                               const VadParameters& parameters)
    : mode_(mode), sample_rate_(sample_rate), hop_(hop) {
  // The gate runs at 48000 until retime configures it for the stream's rate.
  gate_.configure(kGateRateAtCreate);
  apply(parameters);
}

void SpeechDetector::set_durations(uint64_t hold_nanos, uint64_t minimum_nanos) {
  hysteresis_.set_hold_hops(duration_to_hops(hold_nanos, sample_rate_, hop_));
  hysteresis_.set_minimum_run(duration_to_hops(minimum_nanos, sample_rate_, hop_));
}

void SpeechDetector::apply(const VadParameters& parameters) {
  set_durations(nanos_from_seconds(parameters.speech_hold_duration),
                nanos_from_seconds(parameters.minimum_speech_duration));
  // In energy mode a higher sensitivity lowers the threshold: sensitivity 6 compares the hop
  // energy with 10⁻⁶.
  hysteresis_.set_threshold(mode_ == Mode::Energy ? std::pow(10.0f, -parameters.sensitivity)
                                                  : parameters.sensitivity);
}

bool SpeechDetector::update(std::optional<float> probability, std::span<const float> enhanced,
                            std::span<float> scratch) {
  float measure;
  if (mode_ == Mode::Probability) {
    OXA_INVARIANT(probability.has_value(), "Model should have a VAD output");
    measure = *probability;
  } else {
    OXA_INVARIANT(scratch.size() == enhanced.size(), "scratch must hold the hop");
    std::copy(enhanced.begin(), enhanced.end(), scratch.begin());
    gate_.process(scratch);
    // A plain sum of squares, not a mean, so the same level gives a larger measure on a longer
    // hop.
    measure = 0.0f;
    for (float sample : scratch) measure += sample * sample;
  }
  decision_ = hysteresis_.update(measure);
  return decision_;
}

void SpeechDetector::retime(uint32_t sample_rate, size_t hop) {
  const double old_rate = sample_rate_;
  // window × hop / 2 recovers the hold in samples: a window of 20 with hops of 480 at 48000 gives
  // 4800 samples, 0.1 s.
  const uint64_t hold_nanos =
      nanos_from_seconds(static_cast<double>(hysteresis_.window() * hop_ / 2) / old_rate);
  const uint64_t minimum_nanos = nanos_from_seconds(static_cast<double>(hysteresis_.minimum_run()) *
                                                    static_cast<double>(hop_) / old_rate);
  sample_rate_ = sample_rate;
  hop_ = hop;
  set_durations(hold_nanos, minimum_nanos);
  gate_.configure(sample_rate);
  // set_durations clears nothing when the window and threshold stay the same, so this clears the
  // history and the gate regardless.
  reset();
}

void SpeechDetector::reset() {
  hysteresis_.clear();
  gate_.reset();
}

}  // namespace oxa::core
