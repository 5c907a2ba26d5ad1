#pragma once

// The element-wise passes, written once over a vector type V and compiled by
// each kernel_*.cpp for its own instruction set. Everything here has internal
// linkage, so the linker can never hand a copy built for a wider instruction
// set to code running on a CPU without it.
//
// Each formula is one template over T, a float or a vector, so that the
// vectors and the scalar tail evaluate it in the same operations; only
// exp_of and tanh_of differ: the C library's scalar functions for a float,
// its vector variants for V.

#include <cmath>
#include <cstddef>

#include "morvak/tensor/ops/vector_math/passes.h"

namespace oxa::morvak::vector_kernels {
namespace {

template <class V>
constexpr size_t kLanes = sizeof(V) / sizeof(float);

inline float exp_of(float x) { return std::exp(x); }
inline float tanh_of(float x) { return std::tanh(x); }
// Each kernel_*.cpp defines these with libmvec's variant for its vector.
template <class V>
V exp_of(V x);
template <class V>
V tanh_of(V x);

// Unaligned access to a float or a vector of them.
template <class T>
inline T load(const float* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void store(float* p, T v) {
  __builtin_memcpy(p, &v, sizeof v);
}

template <class T>
inline T sigmoid_of(T x) {
  return 1.0f / (exp_of(-x) + 1.0f);
}

// x ← f(x) over whole vectors, then over the floats left.
template <class V, class F>
inline void map_in_place(float* x, size_t n, F f) {
  size_t i = 0;
  for (; i + kLanes<V> <= n; i += kLanes<V>) store(x + i, f(load<V>(x + i)));
  for (; i < n; ++i) x[i] = f(x[i]);
}

template <class V>
void sigmoid_pass(float* x, size_t n) {
  map_in_place<V>(x, n, [](auto v) { return sigmoid_of(v); });
}

template <class V>
void silu_pass(float* x, size_t n) {
  map_in_place<V>(x, n, [](auto v) { return v * sigmoid_of(v); });
}

template <class V>
void tanh_pass(float* x, size_t n) {
  map_in_place<V>(x, n, [](auto v) { return tanh_of(v); });
}

// Hidden units [j, j + lanes of T) of a GRU cell row.
template <class T>
inline void gate(const float* gi, const float* gh, float* h, size_t hidden, size_t j) {
  const size_t z = hidden + j;
  const size_t n = 2 * hidden + j;
  const T reset = sigmoid_of(load<T>(gh + j) + load<T>(gi + j));
  const T update = sigmoid_of(load<T>(gi + z) + load<T>(gh + z));
  const T candidate = tanh_of(reset * load<T>(gh + n) + load<T>(gi + n));
  store(h + j, update * load<T>(h + j) + (1.0f - update) * candidate);
}

template <class V>
void gru_gates_pass(const float* gi, const float* gh, float* h, size_t hidden) {
  size_t j = 0;
  for (; j + kLanes<V> <= hidden; j += kLanes<V>) gate<V>(gi, gh, h, hidden, j);
  for (; j < hidden; ++j) gate<float>(gi, gh, h, hidden, j);
}

template <class V>
constexpr Passes kPasses{&sigmoid_pass<V>, &silu_pass<V>, &tanh_pass<V>, &gru_gates_pass<V>};

}  // namespace
}  // namespace oxa::morvak::vector_kernels
