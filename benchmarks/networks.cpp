// Cost of the networks on the model files given on the command line: one
// network step (the model runner's process of one spectrum) and one whole
// process call through the C-level API at the model's native rate with
// hop-sized calls, plus the per-processor memory the model asks for and what
// a step actually uses. benchmarks/networks.py writes the models and runs the
// same steps in ONNX Runtime beside this.
//
//   bench_networks [benchmark flags] MODEL.oxamodel...
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model_runner/instantiate.h"
#include "model_runner/model_runner.h"
#include "oxa/oxa.h"
#include "oxamodel/model.h"

namespace {

using Spectrum = std::vector<std::complex<float>>;

// Spectra of noise at speech-like levels, cycled through by the benchmarks.
std::vector<Spectrum> noise_spectra(size_t bins, size_t count) {
  std::mt19937 rng(5);
  std::normal_distribution<float> value(0.0f, 4.0f);
  std::vector<Spectrum> spectra(count, Spectrum(bins));
  for (Spectrum& s : spectra) {
    for (auto& bin : s) bin = {value(rng), value(rng)};
  }
  return spectra;
}

void step(benchmark::State& state, const std::string& path) {
  auto model = oxa::oxamodel::LoadedModel::load(path.c_str());
  if (!model) return state.SkipWithError("cannot load the model");
  const auto& definition = (*model)->definition();
  auto slot = oxa::runner::instantiate(definition);
  if (!slot) return state.SkipWithError(slot.error().message.c_str());
  auto runner = oxa::runner::ModelRunner::build(definition, std::move(*slot));
  if (!runner) return state.SkipWithError(runner.error().message.c_str());
  const auto inputs = noise_spectra(definition.config.fft_size / 2 + 1, 64);
  Spectrum spectrum;
  size_t next = 0;
  for (auto _ : state) {
    spectrum = inputs[next++ % inputs.size()];
    benchmark::DoNotOptimize((*runner)->process(spectrum));
    benchmark::ClobberMemory();
  }
  const oxa::morvak::Arenas& arenas = (*runner)->arenas();
  state.counters["declared_bytes"] = static_cast<double>(
      definition.persistent_arena_size + definition.stack_arena_size + definition.heap_arena_size);
  state.counters["stack_peak_bytes"] = static_cast<double>(arenas.stack.peak());
  state.counters["heap_peak_bytes"] = static_cast<double>(arenas.heap.peak());
  state.counters["state_bytes"] = static_cast<double>(arenas.persistent.used());
  state.counters["window_bytes"] = static_cast<double>((*runner)->window().size_bytes());
}

void process_call(benchmark::State& state, const std::string& path) {
  OxaModel* model = nullptr;
  OxaProcessor* processor = nullptr;
  uint32_t rate = 0;
  size_t frames = 0;
  if (oxa_model_create_from_file(&model, path.c_str()) != OXA_SUCCESS ||
      oxa_model_get_optimal_sample_rate(model, &rate) != OXA_SUCCESS ||
      oxa_model_get_optimal_num_frames(model, rate, &frames) != OXA_SUCCESS ||
      oxa_processor_create(&processor, model, nullptr) != OXA_SUCCESS ||
      oxa_processor_initialize(processor, rate, 1, frames, false) != OXA_SUCCESS) {
    oxa_model_destroy(model);
    return state.SkipWithError("cannot set up the processor");
  }
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  std::vector<float> input(frames);
  for (float& x : input) x = sample(rng);
  std::vector<float> buffer(frames);
  for (auto _ : state) {
    buffer = input;
    benchmark::DoNotOptimize(oxa_processor_process_sequential(processor, buffer.data(), 1, frames));
    benchmark::ClobberMemory();
  }
  // Processing time per second of audio.
  state.counters["rtf"] = benchmark::Counter(
      static_cast<double>(frames) / rate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  oxa_processor_destroy(processor);
  oxa_model_destroy(model);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] MODEL.oxamodel...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("step/" + name).c_str(), step, path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("process/" + name).c_str(), process_call, path)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
