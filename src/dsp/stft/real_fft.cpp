/*
 * Creates a RealFft of one length by picking one of two back ends. FFTW's own real plans serve
 * even lengths with no prime factor above 13, and a BluesteinFft serves every other length. The
 * FFTW plans are made on scratch aligned arrays that are freed on return; forward and inverse
 * later run them on the caller's arrays, which must therefore share the 64-byte alignment. Size
 * checks come first on both paths, but alignment is checked only on the FFTW one.
 */
#include "dsp/stft/real_fft.h"

#include <cstdint>
#include <string>

#include "base/invariant.h"
#include "dsp/stft/aligned_vector.h"

namespace oxa::dsp {
namespace {

constexpr size_t kMaxSize = size_t{1} << 24;
constexpr size_t kAlignment = static_cast<size_t>(AlignedAllocator<float>::alignment);

// FFTW's real transforms of odd lengths may allocate on every execution, and
// so may those of lengths with a prime factor it has no fixed kernel for (its
// Rader and generic solvers). Even lengths built from 2 .. 13 run on fixed
// kernels alone.
bool fftw_runs_without_allocating(size_t size) {
  // Each allowed prime is divided out, so only 1 can remain when nothing else divides. Example:
  // 960 = 2^6 · 3 · 5 reduces to 1 and passes, 34 = 2 · 17 leaves 17 and goes to Bluestein, and
  // the odd 881 fails here.
  if (size % 2 != 0) return false;
  for (size_t p : {2, 3, 5, 7, 11, 13}) {
    while (size % p == 0) size /= p;
  }
  return size == 1;
}

bool aligned(const void* data) { return reinterpret_cast<uintptr_t>(data) % kAlignment == 0; }

}  // namespace

Result<RealFft> RealFft::create(size_t size) {
  if (size == 0 || size > kMaxSize) {
    return Error{"unsupported FFT size " + std::to_string(size)};
  }
  RealFft fft;
  fft.size_ = size;
  if (!fftw_runs_without_allocating(size)) {
    auto bluestein = BluesteinFft::create(size);
    if (!bluestein) return bluestein.error();
    fft.bluestein_.emplace(std::move(*bluestein));
    return fft;
  }
  // These only give the plans their shape and alignment; estimate planning does not read them.
  AlignedVector<float> signal(size);
  AlignedVector<Complex> spectrum(fft.num_bins());
  const int n = static_cast<int>(size);
  fft.forward_ = plan_real_forward(n, signal.data(), spectrum.data());
  fft.inverse_ = plan_real_inverse(n, spectrum.data(), signal.data());
  if (!fft.forward_ || !fft.inverse_) {
    return Error{"cannot plan an FFT of " + std::to_string(size) + " points"};
  }
  return fft;
}

void RealFft::forward(std::span<const float> input, std::span<Complex> output) {
  OXA_INVARIANT(input.size() == size_, "FFT input must be exactly %zu samples", size_);
  OXA_INVARIANT(output.size() == num_bins(), "FFT output must be exactly %zu bins", num_bins());
  if (bluestein_) return bluestein_->forward(input, output);
  OXA_INVARIANT(aligned(input.data()) && aligned(output.data()), "FFT buffers must be aligned");
  execute(forward_, input.data(), output.data());
}

void RealFft::inverse(std::span<Complex> input, std::span<float> output) {
  OXA_INVARIANT(input.size() == num_bins(), "FFT input must be exactly %zu bins", num_bins());
  OXA_INVARIANT(output.size() == size_, "FFT output must be exactly %zu samples", size_);
  if (bluestein_) return bluestein_->inverse(input, output);
  OXA_INVARIANT(aligned(input.data()) && aligned(output.data()), "FFT buffers must be aligned");
  execute(inverse_, input.data(), output.data());
}

}  // namespace oxa::dsp
