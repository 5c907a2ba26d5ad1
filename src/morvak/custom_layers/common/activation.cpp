#include "morvak/custom_layers/common/activation.h"

#include <cmath>

#include "morvak/tensor/iter.h"

namespace oxa::morvak {

const char* activation_name(Activation activation) {
  switch (activation) {
    case Activation::ReLU:
      return "ReLU";
    case Activation::Sigmoid:
      return "Sigmoid";
    case Activation::SiLU:
      return "SiLU";
    case Activation::Tanh:
      return "Tanh";
    case Activation::Linear:
      return "Linear";
  }
  return "unknown";
}

void apply_activation(Tensor& t, Activation activation) {
  switch (activation) {
    case Activation::ReLU:
      // The comparison is false for NaN, which therefore becomes 0.
      update_each(t, [](float x) { return x > 0.0f ? x : 0.0f; });
      break;
    case Activation::Sigmoid:
      update_each(t, [](float x) { return sigmoid(x); });
      break;
    case Activation::SiLU:
      update_each(t, [](float x) { return x * sigmoid(x); });
      break;
    case Activation::Tanh:
      update_each(t, [](float x) { return std::tanh(x); });
      break;
    case Activation::Linear:
      break;
  }
}

}  // namespace oxa::morvak
