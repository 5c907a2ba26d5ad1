/*
 * Checks classify_status, which turns a status code into an outcome kind, an exception class and a
 * message. Each mapped code gets its own exception and fixed text. Any other code becomes
 * UnknownError with its number in the text. Code 0 is success and code 1 a defect rather than an
 * error.
 */
#include "oxa_sdk/support/status_outcome.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace oxa::py {
namespace {

using Kind = StatusOutcome::Kind;

// One row of the expected table: a status code, the exception it raises and the exact message.
struct MappedCode {
  int32_t code;
  ExceptionClass exception;
  const char* message;
};

// Runs the same checks for each MappedCode row listed below.
class MappedStatus : public testing::TestWithParam<MappedCode> {};

TEST_P(MappedStatus, BecomesItsExceptionWithTheCallerFacingMessage) {
  // The message is compared exactly, so any change of wording must be made here too.
  const StatusOutcome outcome = classify_status(GetParam().code);
  EXPECT_EQ(outcome.kind, Kind::Error);
  EXPECT_EQ(outcome.exception, GetParam().exception);
  EXPECT_EQ(outcome.message, GetParam().message);
}

// The mapped codes are 2 to 5, 7 and 100 to 104, followed by unknown codes just outside those
// ranges and at both int32 limits.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, MappedStatus,
    testing::Values(
        MappedCode{2, ExceptionClass::ParameterOutOfRangeError,
                   "Parameter value is outside the acceptable range. Check documentation for "
                   "valid values."},
        MappedCode{3, ExceptionClass::ModelNotInitializedError,
                   "Processor must be initialized before calling this operation. Call "
                   "`Processor::initialize` first."},
        MappedCode{4, ExceptionClass::AudioConfigUnsupportedError,
                   "Audio configuration (samplerate, num_channels, num_frames) is not supported "
                   "by the model"},
        MappedCode{5, ExceptionClass::AudioConfigMismatchError,
                   "Audio buffer configuration differs from the one provided during "
                   "initialization"},
        MappedCode{7, ExceptionClass::InternalError, "Internal error occurred. Contact support."},
        MappedCode{100, ExceptionClass::ModelInvalidError,
                   "The model file is invalid or corrupted. Verify the file is correct."},
        MappedCode{101, ExceptionClass::ModelVersionUnsupportedError,
                   "The model file version is not compatible with this SDK version."},
        MappedCode{102, ExceptionClass::ModelFilePathInvalidError,
                   "The path to the model file is invalid"},
        MappedCode{103, ExceptionClass::FileSystemError,
                   "The model file cannot be opened due to a filesystem error. Verify that the "
                   "file exists."},
        MappedCode{104, ExceptionClass::ModelDataUnalignedError,
                   "The model data is not aligned to 64 bytes."},
        // Codes outside the table, the reserved 6 included, carry their number.
        MappedCode{6, ExceptionClass::UnknownError, "Unknown error code: 6"},
        MappedCode{8, ExceptionClass::UnknownError, "Unknown error code: 8"},
        MappedCode{99, ExceptionClass::UnknownError, "Unknown error code: 99"},
        MappedCode{105, ExceptionClass::UnknownError, "Unknown error code: 105"},
        MappedCode{-1, ExceptionClass::UnknownError, "Unknown error code: -1"},
        MappedCode{INT32_MIN, ExceptionClass::UnknownError, "Unknown error code: -2147483648"},
        MappedCode{INT32_MAX, ExceptionClass::UnknownError, "Unknown error code: 2147483647"}));

// Codes 0 and 1 are the two that are not errors; only their kind is checked.
TEST(StatusOutcome, SuccessAndNullPointerRaiseNoException) {
  EXPECT_EQ(classify_status(0).kind, Kind::Success);
  // The layer never passes null: code 1 is its own defect, not an Exception.
  EXPECT_EQ(classify_status(1).kind, Kind::Defect);
}

}  // namespace
}  // namespace oxa::py
