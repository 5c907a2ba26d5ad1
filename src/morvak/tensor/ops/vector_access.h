#pragma once

// Unaligned vector access for the kernels compiled once per instruction set.
// Going through a local keeps each access a single vector load or store;
// copying straight into an array of vectors lets the compiler merge the
// copies into a byte loop. Internal to each file that includes it: a copy
// built for a wider instruction set must never serve a file built for a
// narrower one.

namespace oxa::morvak::simd {
namespace {

template <class V>
inline V load(const float* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline void store(float* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace
}  // namespace oxa::morvak::simd
