/*
 * Tests model loading and queries through the C API. Creating from a file returns a distinct error
 * code for each kind of failure and leaves the output pointer untouched. Queries read the id, rate
 * and hop from the file's definition. The loaded model is shared, so a reference taken from a
 * handle stays valid after the handle is destroyed and the file is removed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/api/model_handle.h"
#include "oxa/oxa.h"
#include "support/model_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets unique_ptr release models through the C API.
struct ModelDeleter {
  void operator()(OxaModel* model) const { oxa_model_destroy(model); }
};
using ModelPtr = std::unique_ptr<OxaModel, ModelDeleter>;

// A 48 kHz definition with a 480-sample (10 ms) hop; the query test scales this hop to other
// rates.
oxa::test::DefinitionSpec spec_48k() {
  oxa::test::DefinitionSpec spec;
  spec.id = "speech-48k";
  spec.config.sample_rate = 48000;
  spec.config.hop_size = 480;
  return spec;
}

// Returns an empty pointer when loading fails, so callers check it with ASSERT_TRUE before using
// it.
ModelPtr load(const oxa::test::TempFile& file) {
  OxaModel* model = nullptr;
  EXPECT_EQ(oxa_model_create_from_file(&model, file.path().c_str()), OXA_SUCCESS);
  return ModelPtr(model);
}

TEST(ModelApi, CreateReportsEachFailureAndWritesNothing) {
  oxa::test::DefinitionSpec zero_rate = spec_48k();
  zero_rate.config.sample_rate = 0;
  oxa::test::FileOptions version5;
  version5.format_version = 5;
  const oxa::test::TempFile empty({});
  const oxa::test::TempFile garbage(Bytes(100, 0x42));
  const oxa::test::TempFile future(
      oxa::test::model_file(oxa::test::passthrough_definition(), {}, version5));
  const oxa::test::TempFile no_rate(oxa::test::passthrough_model_file(zero_rate));

  // The cases cover a missing file, a directory, a path that is not valid UTF-8 (0xC3 followed by
  // 0x28), empty or random bytes, an unsupported format version 5 and a zero sample rate.
  const std::pair<std::string, OxaErrorCode> cases[] = {
      {"/nonexistent/model.oxamodel", OXA_ERROR_FILE_SYSTEM},
      {"/tmp", OXA_ERROR_FILE_SYSTEM},
      {"/tmp/\xC3\x28.oxamodel", OXA_ERROR_MODEL_FILE_PATH_INVALID},
      {empty.path(), OXA_ERROR_MODEL_INVALID},
      {garbage.path(), OXA_ERROR_MODEL_INVALID},
      {future.path(), OXA_ERROR_MODEL_VERSION_UNSUPPORTED},
      {no_rate.path(), OXA_ERROR_MODEL_INVALID},
  };
  for (const auto& [path, status] : cases) {
    // A non-null sentinel that is never dereferenced; any write to `out` on failure would replace
    // it.
    OxaModel* sentinel = reinterpret_cast<OxaModel*>(0x1);
    OxaModel* out = sentinel;
    EXPECT_EQ(oxa_model_create_from_file(&out, path.c_str()), status) << path;
    EXPECT_EQ(out, sentinel) << path;
  }
  OxaModel* out = nullptr;
  // A null output pointer and a null path are each refused before the file is read.
  EXPECT_EQ(oxa_model_create_from_file(nullptr, empty.path().c_str()), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_model_create_from_file(&out, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(out, nullptr);
}

TEST(ModelApi, QueriesAnswerFromTheDefinition) {
  const oxa::test::TempFile file(oxa::test::passthrough_model_file(spec_48k()));
  const ModelPtr model = load(file);
  ASSERT_TRUE(model);

  const char* id = oxa_model_get_id(model.get());
  EXPECT_STREQ(id, "speech-48k");
  // A second call returns the same pointer, so the string is held by the model rather than rebuilt
  // on each call.
  EXPECT_EQ(oxa_model_get_id(model.get()), id);
  // A null model gives a null id, not an error code.
  EXPECT_EQ(oxa_model_get_id(nullptr), nullptr);

  uint32_t rate = 0;
  EXPECT_EQ(oxa_model_get_optimal_sample_rate(model.get(), &rate), OXA_SUCCESS);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(oxa_model_get_optimal_sample_rate(nullptr, &rate), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_model_get_optimal_sample_rate(model.get(), nullptr), OXA_ERROR_NULL_POINTER);

  // The hop is scaled by rate: 480 × 16000 / 48000 = 160, and 480 × 44100 / 48000 = 441.
  for (auto [sample_rate, expected] :
       {std::pair<uint32_t, size_t>{48000, 480}, {16000, 160}, {44100, 441}}) {
    size_t frames = 0;
    EXPECT_EQ(oxa_model_get_optimal_num_frames(model.get(), sample_rate, &frames), OXA_SUCCESS);
    EXPECT_EQ(frames, expected) << sample_rate;
  }
  // Preset to 7 so the test can confirm that failing calls do not write to `frames`.
  size_t frames = 7;
  EXPECT_EQ(oxa_model_get_optimal_num_frames(nullptr, 16000, &frames), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(oxa_model_get_optimal_num_frames(model.get(), 16000, nullptr), OXA_ERROR_NULL_POINTER);
  EXPECT_EQ(frames, 7u);

  oxa_model_destroy(nullptr);
}

TEST(ModelApi, ModelOutlivesItsHandleWhileReferenced) {
  std::shared_ptr<const oxa::oxamodel::LoadedModel> held;
  std::vector<std::byte> original;
  {
    const oxa::test::TempFile file(oxa::test::passthrough_model_file(spec_48k()));
    ModelPtr model = load(file);
    ASSERT_TRUE(model);
    // Copies the handle's shared reference to the loaded model out of the scope.
    held = model->model;
    original.assign(held->bytes().begin(), held->bytes().end());
  }  // handle destroyed and file removed; the mapping stays
  // A count of 1 shows that the handle released its reference when it was destroyed, leaving
  // `held` as the only owner.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->id(), "speech-48k");
  EXPECT_TRUE(
      std::equal(original.begin(), original.end(), held->bytes().begin(), held->bytes().end()));
}

}  // namespace
