/*
 * Tests loading a model. The frame count it reports is derived from the hop and the rate.
 * Definitions that cannot serve are refused. Weights point into a mapped file. Descriptors and
 * mappings have a set lifetime, and each kind of bad path fails in its own way. Models come from
 * the test encoders, either as bytes in memory through from_bytes or as temporary files through
 * load. The tests read /proc/self to watch descriptors and mappings from outside the loader.
 */
#include "oxamodel/model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/loaded_model.h"
#include "support/model_encoder.h"
#include "support/sequenced_networks.h"

namespace oxa::oxamodel {
namespace {

// A 48 kHz definition with a 480-sample hop, so one hop is 10 ms.
test::DefinitionSpec spec_48k() {
  test::DefinitionSpec spec;
  spec.id = "speech-48k";
  spec.config.sample_rate = 48000;
  spec.config.hop_size = 480;
  return spec;
}

// Parses an encoded passthrough file from memory, so definition checks run without a file on disk.
LoadedModel::Loaded from_spec(const test::DefinitionSpec& spec) {
  const std::vector<std::uint8_t> file = test::passthrough_model_file(spec);
  return LoadedModel::from_bytes(std::as_bytes(std::span(file)));
}

TEST(LoadedModel, OptimalFramesCarryOneHopAtEveryRate) {
  const auto model = test::load_passthrough(spec_48k());
  EXPECT_EQ(model->id(), "speech-48k");
  EXPECT_EQ(model->config().sample_rate, 48000u);
  // Every pair fits floor(hop_size · rate / sample_rate). At 8001 Hz, 480 · 8001 / 48000 = 80.01
  // gives 80, and a rate of 0 gives 0.
  const std::pair<std::uint32_t, std::uint64_t> cases[] = {{48000, 480}, {16000, 160}, {44100, 441},
                                                           {24000, 240}, {0, 0},       {8001, 80}};
  for (auto [rate, frames] : cases) EXPECT_EQ(model->optimal_num_frames(rate), frames) << rate;

  // The product is formed in 64 bits before dividing.
  test::DefinitionSpec spec = spec_48k();
  // With a hop of 2^33 and a query rate of 2^21 the product is 2^54, which still fits in 64 bits;
  // dividing by 2^20 leaves 2^34.
  spec.config.hop_size = 1ull << 33;
  spec.config.sample_rate = 1u << 20;
  EXPECT_EQ(test::load_passthrough(spec)->optimal_num_frames(1u << 21), 1ull << 34);
}

TEST(LoadedModel, DefinitionsThatCannotServeAreRefused) {
  test::DefinitionSpec zero_rate = spec_48k();
  zero_rate.config.sample_rate = 0;
  test::DefinitionSpec zero_in_id = spec_48k();
  // Built with an explicit length so the NUL stays inside the id instead of ending the literal.
  zero_in_id.id = std::string("a\0b", 3);
  for (const auto& spec : {zero_rate, zero_in_id}) {
    const auto model = from_spec(spec);
    ASSERT_FALSE(model.ok());
    EXPECT_TRUE(std::holds_alternative<load_error::InvalidDefinition>(model.error()));
  }
}

TEST(LoadedModel, MapsTheFileAndBorrowsWeightsFromIt) {
  test::Encoder network;
  test::DataRegion data;
  test::SequencedNetworkWriter(network, data, true).fast_enhancer();
  const test::TempFile file(
      test::model_file(test::definition_bytes({}, network.bytes), data.bytes));

  const auto model = LoadedModel::load(file.path().c_str());
  ASSERT_TRUE(model.ok());
  const std::span<const std::byte> bytes = (*model)->bytes();
  // The mapping's start must sit on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
  const auto& params = std::get<FastEnhancerParams>((*model)->definition().network);
  // The weight pointer falls inside the mapped bytes, which shows the tensor borrows from the file
  // rather than holding its own copy.
  const auto* weight = reinterpret_cast<const std::byte*>(params.freq_in.weight.data());
  EXPECT_GE(weight, bytes.data());
  EXPECT_LT(weight, bytes.data() + bytes.size());
}

// Counts this process's open descriptors by listing /proc/self/fd; only the difference between two
// counts is used.
std::size_t open_descriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// The permissions ("r--s", ...) of every mapping of `path` in this process.
std::vector<std::string> mappings_of(const std::string& path) {
  // The maps file names each mapping by its resolved path, so the temporary path is made canonical
  // before matching.
  const std::string canonical = std::filesystem::canonical(path).string();
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> permissions;
  for (std::string line; std::getline(maps, line);) {
    // Fields in a maps line are separated by spaces and begin with the address, so the four
    // characters after the first space are the permissions.
    if (line.ends_with(" " + canonical)) permissions.push_back(line.substr(line.find(' ') + 1, 4));
  }
  return permissions;
}

TEST(LoadedModel, KeepsOneReadOnlyMappingUntilTheLastReferenceGoes) {
  const test::TempFile file(test::passthrough_model_file(spec_48k()));
  const test::TempFile corrupt(std::vector<std::uint8_t>(100, 0x42));
  const std::size_t descriptors = open_descriptors();

  auto loaded = LoadedModel::load(file.path().c_str());
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(LoadedModel::load(corrupt.path().c_str()).ok());
  // The descriptor is closed after a load, whether it succeeds or fails.
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(mappings_of(corrupt.path()), std::vector<std::string>{});
  // Exactly one mapping, read-only and shared ('s'), for the loaded file, and none for the
  // rejected one.
  EXPECT_EQ(mappings_of(file.path()), std::vector<std::string>{"r--s"});

  std::shared_ptr<const LoadedModel> handle = std::move(loaded).value();
  std::shared_ptr<const LoadedModel> processor = handle;
  handle.reset();  // the caller's reference may go first
  // The mapping outlives the first reference dropped and goes only when the last shared_ptr is
  // released.
  EXPECT_EQ(mappings_of(file.path()).size(), 1u);
  processor.reset();
  EXPECT_EQ(mappings_of(file.path()), std::vector<std::string>{});
}

class LoadFailures : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/oxa-load-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(LoadFailures, PathsThatAreNotModelFiles) {
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const test::TempFile empty({});
  // A missing file, the root directory and /tmp must each fail as a container I/O error.
  const char* io_paths[] = {"/nonexistent/model.oxamodel", "/", "/tmp"};
  for (const char* path : io_paths) {
    const auto model = LoadedModel::load(path);
    ASSERT_FALSE(model.ok()) << path;
    ASSERT_TRUE(std::holds_alternative<ContainerError>(model.error())) << path;
    EXPECT_TRUE(
        std::holds_alternative<container_error::Io>(std::get<ContainerError>(model.error())))
        << path;
  }
  // A FIFO without a writer must not block the caller.
  const auto fifo = LoadedModel::load((dir_ + "/fifo").c_str());
  ASSERT_FALSE(fifo.ok());
  EXPECT_TRUE(std::holds_alternative<container_error::Io>(std::get<ContainerError>(fifo.error())));

  // The bytes 0xFF and 0xFE never occur in UTF-8, so this path is refused as InvalidPath before
  // any I/O.
  const auto not_utf8 = LoadedModel::load("/tmp/\xFF\xFE.oxamodel");
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_TRUE(std::holds_alternative<load_error::InvalidPath>(not_utf8.error()));

  const auto from_empty = LoadedModel::load(empty.path().c_str());
  ASSERT_FALSE(from_empty.ok());
  // An empty file gets past I/O and fails in decoding; the whole error value is compared.
  EXPECT_EQ(std::get<ContainerError>(from_empty.error()),
            ContainerError(container_error::Decode{decode_error::UnexpectedEnd{2}}));
}

}  // namespace
}  // namespace oxa::oxamodel
