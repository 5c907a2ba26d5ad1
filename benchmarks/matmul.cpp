// The engine's matrix product against single-threaded OpenBLAS on the shapes
// the networks use: one row times a weight matrix, and convolution column
// products.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <random>

#include "morvak/tensor/ops/gemm/gemm.h"
#include "morvak/tensor/ops/matmul.h"

namespace oxa::morvak {
namespace {

// A 64-byte-aligned buffer of random values, as arena and model-file data are.
Tensor random_values(size_t count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  Tensor values = Tensor::zeros(Shape{count});
  for (float& v : values.as_mut_slice()) v = uniform(rng);
  return values;
}

// Operands of dst[M, N] = lhs[M, K] · rhs[K, N], all row-major; with
// `transposed_rhs` rhs is stored [N, K].
struct Operands {
  size_t m, k, n;
  Tensor lhs, rhs, dst;
  explicit Operands(const benchmark::State& state)
      : m(state.range(0)),
        k(state.range(1)),
        n(state.range(2)),
        lhs(random_values(m * k)),
        rhs(random_values(k * n)),
        dst(Tensor::zeros(Shape{m * n})) {}
};

void count_flops(benchmark::State& state, const Operands& o) {
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * o.m * o.n * o.k, benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::kIs1000);
}

void engine(benchmark::State& state, GemmIsa isa, bool transposed_rhs) {
  if (!gemm_isa_supported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  Operands o(state);
  const auto k = static_cast<ptrdiff_t>(o.k);
  const auto n = static_cast<ptrdiff_t>(o.n);
  const ConstMatrix lhs{o.lhs.data(), o.m, o.k, k, 1};
  const ConstMatrix rhs = transposed_rhs ? ConstMatrix{o.rhs.data(), o.k, o.n, 1, k}
                                         : ConstMatrix{o.rhs.data(), o.k, o.n, n, 1};
  const Matrix dst{o.dst.mut_data(), o.m, o.n, n, 1};
  for (auto _ : state) {
    gemm(dst, lhs, rhs, isa);
    benchmark::ClobberMemory();
  }
  count_flops(state, o);
}

void openblas(benchmark::State& state, bool transposed_rhs) {
  openblas_set_num_threads(1);
  Operands o(state);
  const int m = static_cast<int>(o.m), k = static_cast<int>(o.k), n = static_cast<int>(o.n);
  for (auto _ : state) {
    if (m == 1) {
      // y = xᵀ·W: W [K, N] read transposed, or W stored [N, K] read as is.
      cblas_sgemv(CblasRowMajor, transposed_rhs ? CblasNoTrans : CblasTrans, transposed_rhs ? n : k,
                  transposed_rhs ? k : n, 1.0f, o.rhs.data(), transposed_rhs ? k : n, o.lhs.data(),
                  1, 0.0f, o.dst.mut_data(), 1);
    } else {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, transposed_rhs ? CblasTrans : CblasNoTrans, m, n, k,
                  1.0f, o.lhs.data(), k, o.rhs.data(), transposed_rhs ? k : n, 0.0f,
                  o.dst.mut_data(), n);
    }
    benchmark::ClobberMemory();
  }
  count_flops(state, o);
}

// The whole tensor-level call, checks included, on the smallest common shape.
void BM_TensorMatmul(benchmark::State& state) {
  Operands o(state);
  const Tensor lhs = Tensor::borrowed(o.lhs.data(), o.lhs.len(), Shape{o.m, o.k},
                                      Strides::contiguous(Shape{o.m, o.k}));
  const Tensor rhs = Tensor::borrowed(o.rhs.data(), o.rhs.len(), Shape{o.k, o.n},
                                      Strides::contiguous(Shape{o.k, o.n}));
  Tensor dst = Tensor::borrowed_mut(o.dst.mut_data(), o.dst.len(), Shape{o.m, o.n},
                                    Strides::contiguous(Shape{o.m, o.n}));
  for (auto _ : state) {
    matmul(lhs, rhs, dst);
    benchmark::ClobberMemory();
  }
  count_flops(state, o);
}

// {M, K, N}: one row times weights [K, N], then convolution products.
void row_shapes(benchmark::internal::Benchmark* b) {
  for (auto [k, n] : {std::pair{32, 32},
                      {64, 64},
                      {128, 128},
                      {256, 256},
                      {512, 512},
                      {1024, 1024},
                      {32, 1024},
                      {1024, 32},
                      {96, 288},
                      {257, 64}}) {
    b->Args({1, k, n});
  }
}

// The networks' shapes, then more across M ≤ 64, K ≤ 576, N ≤ 256: few rows,
// short and deep k, and 33 columns (one past a vector) on taller matrices.
void conv_shapes(benchmark::internal::Benchmark* b) {
  for (auto [m, k, n] : {std::tuple{16, 36, 96},
                         {16, 144, 96},
                         {32, 288, 128},
                         {64, 576, 64},
                         {64, 576, 256},
                         {64, 27, 256},
                         {8, 72, 33},
                         {8, 72, 32},
                         {8, 72, 16},
                         {4, 72, 64},
                         {4, 576, 64},
                         {8, 9, 256},
                         {16, 27, 33},
                         {32, 144, 33},
                         {64, 72, 33},
                         {16, 288, 48},
                         {32, 72, 256},
                         {64, 36, 128},
                         {32, 576, 16}}) {
    b->Args({m, k, n});
  }
}

void BM_Engine(benchmark::State& state) { engine(state, best_gemm_isa(), false); }
void BM_EngineAvx2(benchmark::State& state) { engine(state, GemmIsa::Avx2, false); }
void BM_EngineGeneric(benchmark::State& state) { engine(state, GemmIsa::Generic, false); }
void BM_OpenBlas(benchmark::State& state) { openblas(state, false); }
void BM_EngineTransposedRhs(benchmark::State& state) { engine(state, best_gemm_isa(), true); }
void BM_OpenBlasTransposedRhs(benchmark::State& state) { openblas(state, true); }

BENCHMARK(BM_TensorMatmul)->Args({1, 64, 64});
BENCHMARK(BM_Engine)->Apply(row_shapes)->Apply(conv_shapes);
BENCHMARK(BM_OpenBlas)->Apply(row_shapes)->Apply(conv_shapes);
BENCHMARK(BM_EngineAvx2)->Apply(row_shapes)->Apply(conv_shapes);
BENCHMARK(BM_EngineGeneric)->Args({1, 256, 256})->Args({64, 576, 256});
BENCHMARK(BM_EngineTransposedRhs)->Args({1, 256, 256})->Args({1, 1024, 1024})->Args({64, 576, 256});
BENCHMARK(BM_OpenBlasTransposedRhs)
    ->Args({1, 256, 256})
    ->Args({1, 1024, 1024})
    ->Args({64, 576, 256});

}  // namespace
}  // namespace oxa::morvak
