// Processing cost per call through the C-level API with a pass-through model
// (48 kHz, 960-sample frames, 480-sample hops), and the cost of the STFT
// alone for the same hops, to show the transform's share.
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "dsp/stft/virtual_rate.h"
#include "oxa/oxa.h"
#include "support/model_encoder.h"

namespace {

struct Stream {
  uint32_t rate;
  uint16_t channels;
  size_t frames;
};

// Real-time factor: processing time per second of audio (the time per call
// is the CPU column).
void report(benchmark::State& state, const Stream& s) {
  const double audio_seconds = static_cast<double>(s.frames) / s.rate;
  state.counters["rtf"] = benchmark::Counter(
      audio_seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// gcc 12 reports a false buffer overflow in the encoder's vector growth
// when it inlines it here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
std::vector<uint8_t> model_file() { return oxa::test::passthrough_model_file(); }
#pragma GCC diagnostic pop

void BM_Process(benchmark::State& state, Stream s) {
  const oxa::test::TempFile file(model_file());
  OxaModel* model = nullptr;
  OxaProcessor* processor = nullptr;
  if (oxa_model_create_from_file(&model, file.path().c_str()) != OXA_SUCCESS ||
      oxa_processor_create(&processor, model, nullptr) != OXA_SUCCESS ||
      oxa_processor_initialize(processor, s.rate, s.channels, s.frames, false) != OXA_SUCCESS) {
    state.SkipWithError("cannot set up the processor");
    return;
  }
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  std::vector<float> input(s.channels * s.frames);
  for (float& x : input) x = sample(rng);
  std::vector<float> buffer = input;
  for (auto _ : state) {
    // The processor's own output feeds back in: realistic levels, no copy.
    benchmark::DoNotOptimize(
        oxa_processor_process_sequential(processor, buffer.data(), s.channels, s.frames));
    benchmark::ClobberMemory();
  }
  report(state, s);
  oxa_processor_destroy(processor);
  oxa_model_destroy(model);
}

// The analysis and synthesis of one hop; its real-time factor over the
// processor's is the transform's share.
void BM_StftShare(benchmark::State& state, Stream s) {
  auto stft = oxa::dsp::VirtualRateStft::create(960, 480, s.rate, 48000);
  if (!stft) {
    state.SkipWithError("cannot build the STFT");
    return;
  }
  const size_t hop = stft->stream_hop();
  std::vector<float> samples(hop, 0.25f);
  std::vector<std::complex<float>> spectrum(stft->spectrum_size());
  for (auto _ : state) {
    stft->forward(samples, spectrum);
    stft->inverse(spectrum, samples);
    benchmark::ClobberMemory();
  }
  report(state, {s.rate, 1, hop});
}

#define OXA_STREAM(name, rate, channels, frames)                       \
  BENCHMARK_CAPTURE(BM_Process, name, Stream{rate, channels, frames}); \
  BENCHMARK_CAPTURE(BM_StftShare, name, Stream{rate, channels, frames})

OXA_STREAM(48k_mono_480, 48000, 1, 480);
OXA_STREAM(48k_stereo_480, 48000, 2, 480);
OXA_STREAM(48k_mono_512, 48000, 1, 512);
OXA_STREAM(44k1_mono_441, 44100, 1, 441);
OXA_STREAM(16k_mono_160, 16000, 1, 160);
OXA_STREAM(192k_mono_1920, 192000, 1, 1920);

}  // namespace
