#include "morvak/tensor/ops/vector_math/vector_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "morvak/tensor/ops/gemm/gemm.h"
#include "morvak/tensor/ops/vector_math/passes.h"

namespace oxa::morvak {
namespace {

using vector_kernels::Passes;

// The tables this CPU runs, with their names.
std::vector<std::pair<const char*, const Passes*>> supported_passes() {
  std::vector<std::pair<const char*, const Passes*>> tables{
      {"generic", &vector_kernels::generic_passes()}};
  if (gemm_isa_supported(GemmIsa::Avx2)) tables.push_back({"avx2", &vector_kernels::avx2_passes()});
  if (gemm_isa_supported(GemmIsa::Avx512)) {
    tables.push_back({"avx512", &vector_kernels::avx512_passes()});
  }
  return tables;
}

float sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }
float silu(float x) { return x * sigmoid(x); }

// Distance in units in the last place; NaN against NaN is 0.
int64_t ulps(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
  const auto ordered = [](float x) {
    const auto bits = static_cast<int64_t>(std::bit_cast<int32_t>(x));
    return bits < 0 ? INT32_MIN - bits : bits;
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// libmvec's documented bound for these functions.
constexpr int64_t kVectorUlps = 4;

std::vector<float> inputs(size_t n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-12.0f, 12.0f);
  std::vector<float> x(n);
  for (float& v : x) v = value(rng);
  // Saturation, signed zeros and non-finite values, inside the vectors.
  const float specials[] = {-100.0f,
                            100.0f,
                            -0.0f,
                            0.0f,
                            1e-30f,
                            -1e-30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  for (size_t i = 0; i < std::size(specials) && i < n; ++i) x[i] = specials[i];
  return x;
}

TEST(VectorMath, PassesFollowTheScalarFormulasOnEveryInstructionSet) {
  struct Case {
    const char* name;
    void (*Passes::*pass)(float*, size_t);
    float (*reference)(float);
  } cases[] = {{"sigmoid", &Passes::sigmoid, sigmoid},
               {"silu", &Passes::silu, silu},
               {"tanh", &Passes::tanh, [](float x) { return std::tanh(x); }}};
  for (const auto& [isa, table] : supported_passes()) {
    for (const Case& c : cases) {
      // 3 floats fit no vector and are all computed by the scalar
      // functions; 77 = 64 + 8 + 4 + 1 takes every width on every set.
      for (size_t n : {size_t{3}, size_t{77}}) {
        std::vector<float> x = inputs(n);
        const std::vector<float> original = x;
        (table->*c.pass)(x.data(), n);
        for (size_t i = 0; i < n; ++i) {
          const float expected = c.reference(original[i]);
          const int64_t allowed = n == 3 ? 0 : kVectorUlps;
          EXPECT_LE(ulps(x[i], expected), allowed)
              << isa << " " << c.name << " n=" << n << " x=" << original[i] << " got " << x[i]
              << " want " << expected;
        }
      }
    }
  }
}

TEST(VectorMath, GruGatesFollowTheCellFormulaOnEveryInstructionSet) {
  for (const auto& [isa, table] : supported_passes()) {
    for (size_t hidden : {size_t{3}, size_t{45}}) {
      std::mt19937 rng(7);
      std::uniform_real_distribution<float> value(-4.0f, 4.0f);
      std::vector<float> gi(3 * hidden), gh(3 * hidden), h(hidden);
      for (float& v : gi) v = value(rng);
      for (float& v : gh) v = value(rng);
      // A GRU's hidden values stay within (−1, 1).
      for (float& v : h) v = value(rng) / 4.0f;
      std::vector<float> expected(hidden);
      for (size_t j = 0; j < hidden; ++j) {
        const float r = sigmoid(gh[j] + gi[j]);
        const float z = sigmoid(gi[hidden + j] + gh[hidden + j]);
        const float n = std::tanh(r * gh[2 * hidden + j] + gi[2 * hidden + j]);
        expected[j] = z * h[j] + (1.0f - z) * n;
      }
      table->gru_gates(gi.data(), gh.data(), h.data(), hidden);
      for (size_t j = 0; j < hidden; ++j) {
        // A few ULP of r reach the candidate multiplied by gh_n (|gh_n| ≤ 4),
        // the other errors stay at a few ULP of values below 1.
        const float tolerance = hidden == 3 ? 0.0f : 4e-6f;
        EXPECT_NEAR(h[j], expected[j], tolerance) << isa << " hidden=" << hidden << " j=" << j;
      }
    }
  }
}

// No library function is involved: every width must give the scalar
// product-then-sum bit for bit, an FMA would round once and differ.
TEST(VectorMath, ScaleShiftEqualsTheScalarFormulaExactlyOnEveryInstructionSet) {
  const float scale = 0.3f;
  const float shift = -1.7f;
  for (const auto& [isa, table] : supported_passes()) {
    std::vector<float> x = inputs(77);
    const std::vector<float> original = x;
    table->scale_shift(x.data(), x.size(), scale, shift);
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(ulps(x[i], original[i] * scale + shift), 0) << isa << " x=" << original[i];
    }
  }
}

TEST(VectorMath, DispatchedPassesRunTheWidestSupportedSet) {
  std::vector<float> x = inputs(77);
  std::vector<float> y = x;
  tanh_in_place(x.data(), x.size());
  supported_passes().back().second->tanh(y.data(), y.size());
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(ulps(x[i], y[i]), 0) << i;
}

}  // namespace
}  // namespace oxa::morvak
