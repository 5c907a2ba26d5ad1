// STFT hop cost and construction cost at the transform sizes a 960-point,
// 48 kHz model reaches: 960 (48 kHz), 882 (44.1 kHz), 881 (44.099 kHz, prime)
// and 3840 (192 kHz). FftwDirect runs FFTW's own real transforms for
// comparison; for 881 those allocate on every call, which is why RealFft
// takes the chirp-z path there.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/stft/aligned_vector.h"
#include "dsp/stft/fftw_plan.h"
#include "dsp/stft/real_fft.h"
#include "dsp/stft/stft.h"

namespace oxa::dsp {
namespace {

void sizes(benchmark::internal::Benchmark* bench) {
  for (int size : {960, 882, 881, 3840}) bench->Arg(size);
}

std::vector<float> ramp(size_t size) {
  std::vector<float> signal(size);
  for (size_t i = 0; i < size; ++i) signal[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  return signal;
}

// One hop of analysis and synthesis, the hop being half the frame (floored).
void StftHop(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto stft = Stft::create(size, size / 2);
  const std::vector<float> input = ramp(size / 2);
  std::vector<float> output(size / 2);
  for (auto _ : state) {
    const auto spectrum = stft->forward(input);
    stft->inverse(spectrum, output);
    benchmark::DoNotOptimize(output.data());
  }
}
BENCHMARK(StftHop)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// Forward and inverse transform alone.
void RealFftPair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto fft = RealFft::create(size);
  const std::vector<float> values = ramp(size);
  AlignedVector<float> signal(values.begin(), values.end());
  AlignedVector<Complex> bins(fft->num_bins());
  for (auto _ : state) {
    fft->forward(signal, bins);
    fft->inverse(bins, signal);
    benchmark::DoNotOptimize(signal.data());
  }
}
BENCHMARK(RealFftPair)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// FFTW's real transforms used directly, whatever they allocate.
void FftwDirectPair(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::vector<float> values = ramp(size);
  AlignedVector<float> signal(values.begin(), values.end());
  AlignedVector<Complex> bins(size / 2 + 1);
  const FftwPlan forward = plan_real_forward(size, signal.data(), bins.data());
  const FftwPlan inverse = plan_real_inverse(size, bins.data(), signal.data());
  for (auto _ : state) {
    execute(forward, signal.data(), bins.data());
    execute(inverse, bins.data(), signal.data());
    benchmark::DoNotOptimize(signal.data());
  }
}
BENCHMARK(FftwDirectPair)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// What initialize pays to rebuild the STFT for a new rate.
void StftCreate(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto stft = Stft::create(size, size / 2);
    benchmark::DoNotOptimize(stft);
  }
}
BENCHMARK(StftCreate)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace oxa::dsp
