/*
 * Tests VadState's parameter checks. Each of its three parameters has an accepted range, and the
 * range for sensitivity depends on probability versus energy mode. A refused value leaves the old
 * one in place, and parameter returns nothing for unknown ids.
 */
#include "core/vad/vad_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "oxa/oxa.h"

namespace oxa::core {
namespace {

// In positional order: hold 0.03 s, minimum 0.0 s, sensitivity 6.
constexpr VadParameters kDefaults{0.03f, 0.0f, 6.0f};

struct RangeCase {
  bool probability_mode;
  uint32_t id;
  float value;
  bool accepted;
};

TEST(VadState, ParameterRanges) {
  const float nan = std::nanf("");
  // Ranges seen here: hold from 0 to 3.0, minimum up to 1.0, sensitivity from 1 to 15 in energy
  // mode, and 0.0 accepted but 1.5 refused in probability mode. NaN is refused.
  const RangeCase cases[] = {
      {false, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, 3.0f, true},
      {false, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, 3.001f, false},
      {false, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, -0.001f, false},
      {false, OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION, nan, false},
      {false, OXA_VAD_PARAMETER_SENSITIVITY, 0.5f, false},
      {false, OXA_VAD_PARAMETER_SENSITIVITY, 1.0f, true},
      {false, OXA_VAD_PARAMETER_SENSITIVITY, 15.0f, true},
      {false, OXA_VAD_PARAMETER_SENSITIVITY, 15.5f, false},
      {true, OXA_VAD_PARAMETER_SENSITIVITY, 0.0f, true},
      {true, OXA_VAD_PARAMETER_SENSITIVITY, 1.5f, false},
      {true, OXA_VAD_PARAMETER_SENSITIVITY, nan, false},
      {false, OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION, 1.0f, true},
      {false, OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION, 1.01f, false},
      {false, 7, 0.5f, true},
      {false, 7, 2.0f, false},
  };
  for (const auto& c : cases) {
    VadState state(kDefaults, c.probability_mode, 3.0f);
    // Clamps id 7 to 2 for the readback, since parameter returns nothing for higher ids, as the
    // next test shows for 3.
    const float before = *state.parameter(std::min<uint32_t>(c.id, 2));
    EXPECT_EQ(state.set_parameter(c.id, c.value), c.accepted)
        << "id " << c.id << " value " << c.value;
    const float after = *state.parameter(std::min<uint32_t>(c.id, 2));
    if (c.accepted) {
      EXPECT_EQ(after, c.value);
    } else {
      EXPECT_EQ(after, before) << "a refused value leaves the old one";
    }
  }
}

TEST(VadState, ReadsTheThreeParametersAndNothingElse) {
  VadState state(kDefaults, false, 3.0f);
  EXPECT_EQ(state.parameter(OXA_VAD_PARAMETER_SPEECH_HOLD_DURATION), 0.03f);
  EXPECT_EQ(state.parameter(OXA_VAD_PARAMETER_MINIMUM_SPEECH_DURATION), 0.0f);
  EXPECT_EQ(state.parameter(OXA_VAD_PARAMETER_SENSITIVITY), 6.0f);
  EXPECT_FALSE(state.parameter(3).has_value());
  EXPECT_FALSE(state.parameter(UINT32_MAX).has_value());
}

}  // namespace
}  // namespace oxa::core
