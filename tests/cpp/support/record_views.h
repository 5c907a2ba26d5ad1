#pragma once

// Weight records hold move-only tensors, so a test that edits one variant of a
// record takes a fresh record of views of the same data instead of a copy.

#include <array>
#include <cstddef>
#include <optional>

#include "morvak/custom_layers/common/conv2d_norm_act.h"
#include "morvak/layers/batch_norm_2d.h"
#include "morvak/layers/gru.h"
#include "morvak/layers/linear.h"
#include "morvak/tensor/tensor.h"

namespace oxa::testing {

template <class T>
std::optional<T> views_of(const std::optional<T>& record);
template <class T, size_t N>
std::array<T, N> views_of(const std::array<T, N>& records);

inline morvak::Tensor views_of(const morvak::Tensor& t) { return t.view(); }

inline morvak::LinearParams views_of(const morvak::LinearParams& p) {
  return {views_of(p.weight), views_of(p.bias)};
}

inline morvak::BatchNorm2dParams views_of(const morvak::BatchNorm2dParams& p) {
  return {views_of(p.weight), views_of(p.bias), views_of(p.running_mean), views_of(p.running_var)};
}

inline morvak::GruLayerParams views_of(const morvak::GruLayerParams& p) {
  return {views_of(p.input_weight), views_of(p.hidden_weight), views_of(p.input_bias),
          views_of(p.hidden_bias)};
}

inline morvak::Conv2dNormActParams views_of(const morvak::Conv2dNormActParams& p) {
  return {views_of(p.conv), views_of(p.pointwise), views_of(p.norm)};
}

template <class T>
std::optional<T> views_of(const std::optional<T>& record) {
  if (!record) return std::nullopt;
  return views_of(*record);
}

template <class T, size_t N>
std::array<T, N> views_of(const std::array<T, N>& records) {
  std::array<T, N> views;
  for (size_t i = 0; i < N; ++i) views[i] = views_of(records[i]);
  return views;
}

}  // namespace oxa::testing
