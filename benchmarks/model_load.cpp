// Model loading: the checksum's throughput, the time to load a model file,
// and the heap a load takes. Every model here has the same record structure
// (a complete FastEnhancer with all options present) and differs only in the
// size of its weights, so a heap figure that grows with the weights would
// mean that they are copied.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "oxamodel/deserialization/crc32.h"
#include "oxamodel/model.h"
#include "support/model_encoder.h"
#include "support/sequenced_networks.h"

namespace {

std::atomic<std::size_t> heap_bytes{0};

void* counted_alloc(std::size_t size, std::size_t alignment) {
  heap_bytes.fetch_add(size, std::memory_order_relaxed);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = alignment <= alignof(std::max_align_t) ? std::malloc(size ? size : 1)
                                                   : std::aligned_alloc(alignment, rounded);
  if (!p) throw std::bad_alloc();
  return p;
}

// The model with weights of about `megabytes` MB in the temporary directory,
// written on first use.
const oxa::test::TempFile& model_file(std::size_t megabytes) {
  static std::map<std::size_t, std::unique_ptr<oxa::test::TempFile>> files;
  auto& file = files[megabytes];
  if (!file) {
    auto write = [](std::uint64_t tensor_elements, oxa::test::DataRegion& data) {
      oxa::test::Encoder network;
      oxa::test::SequencedNetworkWriter(network, data, true, 1, tensor_elements).fast_enhancer();
      return oxa::test::definition_bytes({}, network.bytes);
    };
    oxa::test::DataRegion probe;
    write(1, probe);
    const std::size_t tensors = probe.bytes.size() / sizeof(float);
    oxa::test::DataRegion data;
    const auto definition = write((megabytes << 20) / sizeof(float) / tensors, data);
    file = std::make_unique<oxa::test::TempFile>(oxa::test::model_file(definition, data.bytes));
  }
  return *file;
}

void BM_Crc32(benchmark::State& state) {
  const std::vector<std::byte> bytes(state.range(0) << 20, std::byte{0x5A});
  for (auto _ : state) benchmark::DoNotOptimize(oxa::oxamodel::crc32(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Crc32)->Arg(10)->Unit(benchmark::kMillisecond);

// Load and release, file already in the page cache. heap_bytes counts every
// allocation the load makes (records, identifier, shared owner).
void BM_LoadModel(benchmark::State& state) {
  const oxa::test::TempFile& file = model_file(state.range(0));
  std::size_t heap = 0;
  std::size_t file_size = 0;
  for (auto _ : state) {
    const std::size_t before = heap_bytes.load();
    auto model = oxa::oxamodel::LoadedModel::load(file.path().c_str());
    heap = heap_bytes.load() - before;
    if (!model) state.SkipWithError("model does not load");
    file_size = model ? (*model)->bytes().size() : 0;
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file_size));
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["file_bytes"] = static_cast<double>(file_size);
}
BENCHMARK(BM_LoadModel)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_alloc(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
