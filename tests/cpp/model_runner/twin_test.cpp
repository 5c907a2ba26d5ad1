// The engine's networks against their PyTorch twin: per-hop spectra and
// speech probabilities of random-weight models of every kind, at several
// sizes, over a stream with a reset in the middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "model_runner/instantiate.h"
#include "model_runner/model_runner.h"
#include "oxamodel/model.h"
#include "support/golden.h"

namespace oxa::runner {
namespace {

using testing::Golden;

// The parameter names a case, and its .golden and .oxamodel files share that name under
// OXA_NETWORK_GOLDEN_DIR.
class TwinGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(TwinGolden, EveryHopMatchesTheTwin) {
  const std::string dir = OXA_NETWORK_GOLDEN_DIR;
  const Golden golden(GetParam(), dir + "/" + GetParam() + ".golden");
  const std::string model_path = dir + "/" + GetParam() + ".oxamodel";
  auto model = oxamodel::LoadedModel::load(model_path.c_str());
  ASSERT_TRUE(model.ok()) << model_path;
  auto slot = instantiate((*model)->definition());
  ASSERT_TRUE(slot.ok()) << slot.error().message;
  auto runner = ModelRunner::build((*model)->definition(), std::move(*slot));
  ASSERT_TRUE(runner.ok()) << runner.error().message;
  const bool has_probability = golden.flag("has_probability");
  EXPECT_EQ((*runner)->has_speech_probability(), has_probability);

  const auto& input = golden.entry("input").values;
  const auto& expected = golden.entry("output").values;
  const auto& probabilities = golden.entry("probability").values;
  const auto hops = static_cast<size_t>(golden.integer("hops"));
  // Each hop stores 2 * bins floats, real parts then imaginary parts, so 10 hops of 5 bins make
  // 100 input floats.
  const size_t bins = input.size() / (2 * hops);
  // float32 rounding grows with the spectrum's magnitude: the bound scales
  // with the largest output value.
  float largest = 0.0f;
  for (const float v : expected) largest = std::max(largest, std::abs(v));
  // If the largest expected value is 1000, each real and imaginary part may be off by 0.02.
  const float tolerance = 2e-5f * largest;

  size_t mismatches = 0;
  std::vector<std::complex<float>> spectrum(bins);
  for (size_t hop = 0; hop < hops; ++hop) {
    // The reset comes before hop reset_at is processed, so that hop sees a freshly reset runner.
    if (hop == static_cast<size_t>(golden.integer("reset_at"))) (*runner)->reset();
    const float* in = input.data() + hop * 2 * bins;
    for (size_t k = 0; k < bins; ++k) spectrum[k] = {in[k], in[bins + k]};
    const std::optional<float> probability = (*runner)->process(spectrum);
    // A missing or unexpected probability stops the test at the first hop where it happens.
    ASSERT_EQ(probability.has_value(), has_probability) << "hop " << hop;
    if (has_probability) {
      // Probabilities use a fixed absolute bound, not the magnitude-scaled one used for the
      // spectrum.
      EXPECT_NEAR(*probability, probabilities[hop], 1e-5f) << "hop " << hop;
    }
    const float* want = expected.data() + hop * 2 * bins;
    for (size_t k = 0; k < bins; ++k) {
      const bool close = std::abs(spectrum[k].real() - want[k]) <= tolerance &&
                         std::abs(spectrum[k].imag() - want[bins + k]) <= tolerance;
      // Every mismatching bin is counted, but only the first five are reported one by one; the
      // final check gives the total.
      if (!close && ++mismatches <= 5) {
        ADD_FAILURE() << "hop " << hop << " bin " << k << ": " << spectrum[k] << ", expected ("
                      << want[k] << "," << want[bins + k] << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << hops * bins << " bins, tolerance " << tolerance;
}

// Each name needs both a .golden and an .oxamodel file in the golden directory.
INSTANTIATE_TEST_SUITE_P(Networks, TwinGolden,
                         ::testing::Values("dfn_tiny", "dfn_tiny_no_head", "dfn_mid", "dfn3_size",
                                           "dfn_vad_tiny", "dfn_vad_mid", "fast_enhancer_tiny",
                                           "fast_enhancer_b_size"));

}  // namespace
}  // namespace oxa::runner
