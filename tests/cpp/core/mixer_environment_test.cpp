/*
 * Checks how environment variables switch the mixer's routing and postprocessing and override the
 * smooth mixer's tuning from the model. A switch counts as set whenever its variable is present,
 * whatever the value, unless the value is not valid UTF-8. A tuning value replaces the model's
 * field only when it parses completely as a finite float within range. Fields with no variable
 * keep the model's value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/mixing/environment.h"

namespace oxa::core {
namespace {

// The baseline for every override check; its values differ from the overrides below, so a replaced
// field shows up.
constexpr SmoothMixerSettings kModel{.smoothing_time = 20'000'000,
                                     .gate_minimum_speech_duration = 1,
                                     .gate_hold_duration = 2,
                                     .vad_threshold_low_clip = 0.1f,
                                     .vad_threshold_max = 0.6f,
                                     .max_dry_wet = 0.9f};

// Sets one variable for the scope of a test.
class ScopedVariable {
 public:
  // Overwrites any existing value. The destructor unsets the variable rather than restoring a
  // previous value, so each test assumes the variable started out unset.
  ScopedVariable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedVariable() { unsetenv(name_.c_str()); }

 private:
  // Kept as a copy so that the destructor does not depend on the caller's pointer still being
  // valid.
  std::string name_;
};

TEST(MixerEnvironment, SwitchesCountAsSetWhateverTheirValue) {
  // With nothing set, smart routing is on and postprocessing runs.
  EXPECT_TRUE(read_mixer_switches().smart_routing_enabled);
  EXPECT_FALSE(read_mixer_switches().postprocessing_skipped);
  {
    // An empty value still disables routing, because only presence matters.
    ScopedVariable routing("OXA_DISABLE_SMART_MIXER_ROUTING", "");
    ScopedVariable skip("OXA_SKIP_MODEL_POSTPROCESSING", "0");
    EXPECT_FALSE(read_mixer_switches().smart_routing_enabled);
    EXPECT_TRUE(read_mixer_switches().postprocessing_skipped);
  }
  // The bytes 0xff 0xfe are not valid UTF-8, so the switch reads as unset. Both earlier variables
  // were unset when the inner scope closed.
  ScopedVariable not_utf8("OXA_SKIP_MODEL_POSTPROCESSING", "\xff\xfe");
  EXPECT_FALSE(read_mixer_switches().postprocessing_skipped);
}

TEST(MixerEnvironment, TuningVariablesReplaceTheModelsSettings) {
  ScopedVariable low("OXA_SMOOTH_MIXER_VAD_THRESHOLD_LOW_CLIP", "0.25");
  // A leading plus sign and, below, exponent notation are both accepted.
  ScopedVariable max("OXA_SMOOTH_MIXER_VAD_THRESHOLD_MAX", "+0.75");
  ScopedVariable dry_wet("OXA_SMOOTH_MIXER_MAX_DRY_WET", "1e-1");
  // Seconds scale by 1e9: 0.015 becomes 15'000'000.
  ScopedVariable smoothing("OXA_SMOOTH_MIXER_SMOOTHING_TIME", "0.015");
  const SmoothMixerSettings s = with_environment_overrides(kModel);
  EXPECT_EQ(s.vad_threshold_low_clip, 0.25f);
  EXPECT_EQ(s.vad_threshold_max, 0.75f);
  EXPECT_EQ(s.max_dry_wet, 0.1f);
  EXPECT_EQ(s.smoothing_time, 15'000'000u);
  EXPECT_EQ(s.gate_hold_duration, kModel.gate_hold_duration);
}

TEST(MixerEnvironment, UnusableValuesLeaveTheModelsSettings) {
  // Empty values, trailing text, leading spaces, doubled signs, NaN, infinity, invalid UTF-8 and
  // 1e40, which overflows a float, are all rejected.
  const char* unusable[] = {"", "abc", "0.5x", " 0.5", "+-0.5", "nan", "inf", "\xff", "1e40"};
  for (const char* value : unusable) {
    ScopedVariable dry_wet("OXA_SMOOTH_MIXER_MAX_DRY_WET", value);
    EXPECT_EQ(with_environment_overrides(kModel).max_dry_wet, kModel.max_dry_wet) << value;
  }
  // The smoothing time also refuses negative values and large ones such as 20000 and 1e9, so a
  // range check is applied after parsing.
  const char* bad_times[] = {"-0.001", "nan", "1e9", "20000"};
  for (const char* value : bad_times) {
    ScopedVariable smoothing("OXA_SMOOTH_MIXER_SMOOTHING_TIME", value);
    EXPECT_EQ(with_environment_overrides(kModel).smoothing_time, kModel.smoothing_time) << value;
  }
  // Zero is accepted, unlike a negative time.
  ScopedVariable zero("OXA_SMOOTH_MIXER_SMOOTHING_TIME", "0");
  EXPECT_EQ(with_environment_overrides(kModel).smoothing_time, 0u);
}

}  // namespace
}  // namespace oxa::core
