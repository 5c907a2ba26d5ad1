/*
 * Checks `RealFft` against the textbook DFT computed in double precision over sizes 1 to 3840.
 * These sizes cover both FFTW's real transforms and the chirp-z path. The fixture builds the
 * transform and runs one forward pass on seeded noise in `SetUp`, so each test starts from known
 * bins. The inverse is checked to return the input scaled by the size, and to ignore imaginary
 * parts a real signal cannot have in the DC bin or, for even sizes, the last bin. A size of 0 is
 * refused.
 */
#include "dsp/stft/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/signals.h"
#include "dsp/stft/aligned_vector.h"

namespace oxa::dsp {
namespace {

// The definition, in double precision.
std::vector<std::complex<double>> reference_dft(const AlignedVector<float>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> twiddle(n);
  for (size_t m = 0; m < n; ++m) {
    // One table of n roots is enough, because bin k at sample i needs exponent k*i, which repeats
    // every n; hence the index `k * i % n`.
    twiddle[m] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(m) / n);
  }
  std::vector<std::complex<double>> bins(n / 2 + 1);
  for (size_t k = 0; k < bins.size(); ++k) {
    for (size_t i = 0; i < n; ++i) bins[k] += static_cast<double>(x[i]) * twiddle[k * i % n];
  }
  return bins;
}

AlignedVector<float> aligned_noise(size_t size) {
  // Seeding with the size gives each size its own reproducible noise.
  const auto values = testing::noise(size, static_cast<uint32_t>(size));
  return AlignedVector<float>(values.begin(), values.end());
}

// Even sizes built from small primes run on FFTW's real transforms; odd
// sizes and large prime factors (17, 881) take the chirp-z path.
class RealFftTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    auto fft = RealFft::create(size_);
    ASSERT_TRUE(fft) << fft.error().message;
    // Held in an `optional` so the transform can be created in `SetUp` and a creation failure
    // reported through `ASSERT_TRUE`.
    fft_.emplace(std::move(*fft));
    fft_->forward(x_, bins_);
  }

  // Members initialize in declaration order, so `size_` is set before `x_` and `bins_` use it.
  const size_t size_ = GetParam();
  const AlignedVector<float> x_ = aligned_noise(size_);
  std::optional<RealFft> fft_;
  AlignedVector<Complex> bins_ = AlignedVector<Complex>(size_ / 2 + 1);
};

TEST_P(RealFftTest, ForwardMatchesTheDefinition) {
  const auto expected = reference_dft(x_);
  // The tolerance grows with the square root of the size; at 3840 it is about 1.24e-4.
  const double tolerance = 2e-6 * std::sqrt(static_cast<double>(size_));
  for (size_t k = 0; k < bins_.size(); ++k) {
    ASSERT_NEAR(bins_[k].real(), expected[k].real(), tolerance) << "bin " << k;
    ASSERT_NEAR(bins_[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
  }
}

TEST_P(RealFftTest, InverseReturnsTheSizeTimesTheInput) {
  // Parts a real signal cannot have must not leak into the result.
  bins_.front().imag(123.0f);
  // Only even sizes have a Nyquist bin whose imaginary part must be zero; for odd sizes the last
  // bin is an ordinary complex value.
  if (size_ % 2 == 0) bins_.back().imag(-77.0f);
  AlignedVector<float> y(size_);
  fft_->inverse(bins_, y);
  // The tolerance scales with the size, like the output; at 960 it is 2.88e-3.
  const float tolerance = 3e-6f * static_cast<float>(size_);
  for (size_t i = 0; i < size_; ++i) {
    ASSERT_NEAR(y[i], x_[i] * static_cast<float>(size_), tolerance) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftTest,
                         ::testing::Values(1, 2, 3, 8, 34, 160, 441, 881, 882, 960, 1762, 3840));

TEST(RealFft, RefusesAnEmptyTransform) { EXPECT_FALSE(RealFft::create(0)); }

}  // namespace
}  // namespace oxa::dsp
