#pragma once

// The element-wise passes, written once over vector types and compiled by
// each kernel_*.cpp for its own instruction set. Everything here has internal
// linkage, so the linker can never hand a copy built for a wider instruction
// set to code running on a CPU without it.
//
// Each formula is one template over T, a float or a vector, so that every
// width evaluates it in the same operations; only exp_of and tanh_of differ:
// the C library's scalar functions for a float, its vector variants (libmvec)
// for a vector. A pass takes whole vectors of the widest type, then at most
// one of each narrower type, then single floats.

#include <cmath>
#include <cstddef>

#include "morvak/tensor/ops/vector_access.h"
#include "morvak/tensor/ops/vector_math/passes.h"

typedef float Sse __attribute__((vector_size(16)));
extern "C" Sse _ZGVbN4v_expf(Sse x);
extern "C" Sse _ZGVbN4v_tanhf(Sse x);
#ifdef __AVX2__
typedef float Avx2 __attribute__((vector_size(32)));
extern "C" Avx2 _ZGVdN8v_expf(Avx2 x);
extern "C" Avx2 _ZGVdN8v_tanhf(Avx2 x);
#endif
#ifdef __AVX512F__
typedef float Avx512 __attribute__((vector_size(64)));
extern "C" Avx512 _ZGVeN16v_expf(Avx512 x);
extern "C" Avx512 _ZGVeN16v_tanhf(Avx512 x);
#endif

namespace oxa::morvak::vector_kernels {
namespace {

template <class T>
constexpr size_t kLanes = sizeof(T) / sizeof(float);

inline float exp_of(float x) { return std::exp(x); }
inline float tanh_of(float x) { return std::tanh(x); }
inline Sse exp_of(Sse x) { return _ZGVbN4v_expf(x); }
inline Sse tanh_of(Sse x) { return _ZGVbN4v_tanhf(x); }
#ifdef __AVX2__
inline Avx2 exp_of(Avx2 x) { return _ZGVdN8v_expf(x); }
inline Avx2 tanh_of(Avx2 x) { return _ZGVdN8v_tanhf(x); }
#endif
#ifdef __AVX512F__
inline Avx512 exp_of(Avx512 x) { return _ZGVeN16v_expf(x); }
inline Avx512 tanh_of(Avx512 x) { return _ZGVeN16v_tanhf(x); }
#endif

using simd::load;
using simd::store;

template <class T>
inline T sigmoid_of(T x) {
  return 1.0f / (exp_of(-x) + 1.0f);
}

// step.template operator()<T>(i) for the elements [i, i + lanes of T) of
// [0, n): whole vectors of V, then of each narrower type in turn, then
// floats.
template <class V, class... Narrower, class Step>
inline void for_each_width(size_t begin, size_t n, Step step) {
  size_t i = begin;
  for (; i + kLanes<V> <= n; i += kLanes<V>) step.template operator()<V>(i);
  if constexpr (sizeof...(Narrower) > 0) {
    for_each_width<Narrower...>(i, n, step);
  } else {
    for (; i < n; ++i) step.template operator()<float>(i);
  }
}

template <class... Vs>
void sigmoid_pass(float* x, size_t n) {
  for_each_width<Vs...>(0, n, [x]<class T>(size_t i) { store(x + i, sigmoid_of(load<T>(x + i))); });
}

template <class... Vs>
void silu_pass(float* x, size_t n) {
  for_each_width<Vs...>(0, n, [x]<class T>(size_t i) {
    const T v = load<T>(x + i);
    store(x + i, v * sigmoid_of(v));
  });
}

template <class... Vs>
void tanh_pass(float* x, size_t n) {
  for_each_width<Vs...>(0, n, [x]<class T>(size_t i) { store(x + i, tanh_of(load<T>(x + i))); });
}

template <class... Vs>
void scale_shift_pass(float* x, size_t n, float scale, float shift) {
  for_each_width<Vs...>(0, n,
                        [=]<class T>(size_t i) { store(x + i, load<T>(x + i) * scale + shift); });
}

template <class... Vs>
void gru_gates_pass(const float* gi, const float* gh, float* h, size_t hidden) {
  const size_t z = hidden;
  const size_t n = 2 * hidden;
  for_each_width<Vs...>(0, hidden, [=]<class T>(size_t j) {
    const T reset = sigmoid_of(load<T>(gh + j) + load<T>(gi + j));
    const T update = sigmoid_of(load<T>(gi + z + j) + load<T>(gh + z + j));
    const T candidate = tanh_of(reset * load<T>(gh + n + j) + load<T>(gi + n + j));
    store(h + j, update * load<T>(h + j) + (1.0f - update) * candidate);
  });
}

// The passes over vectors Vs…, widest first.
template <class... Vs>
constexpr Passes kPasses{&sigmoid_pass<Vs...>, &silu_pass<Vs...>, &tanh_pass<Vs...>,
                         &scale_shift_pass<Vs...>, &gru_gates_pass<Vs...>};

}  // namespace
}  // namespace oxa::morvak::vector_kernels
