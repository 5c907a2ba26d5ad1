#include "morvak/custom_layers/common/activation.h"

#include "morvak/tensor/iter.h"
#include "morvak/tensor/ops/vector_math/vector_math.h"

namespace oxa::morvak {
namespace {

// A contiguous tensor in one pass over its flat buffer; any other one
// element by element.
void apply_pass(Tensor& t, void (*pass)(float* x, size_t n)) {
  float* data = t.mut_data();
  if (t.is_contiguous()) {
    t.check_bounds();
    pass(data, t.numel());
    return;
  }
  for_each_offset(t, [&](size_t k) { pass(data + k, 1); });
}

}  // namespace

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
      apply_pass(t, sigmoid_in_place);
      break;
    case Activation::SiLU:
      apply_pass(t, silu_in_place);
      break;
    case Activation::Tanh:
      apply_pass(t, tanh_in_place);
      break;
    case Activation::Linear:
      break;
  }
}

}  // namespace oxa::morvak
