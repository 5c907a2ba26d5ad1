#pragma once

#include <cstdint>

#include "morvak/tensor/tensor.h"

namespace oxa::morvak {

// The element-wise functions that end a block. Values are the model file's
// byte; where a block's activation is optional, std::nullopt means none.
enum class Activation : uint8_t { ReLU = 0, Sigmoid = 1, SiLU = 2, Tanh = 3, Linear = 4 };

// The name as it appears in messages: "ReLU", "Sigmoid", "SiLU", "Tanh",
// "Linear".
const char* activation_name(Activation activation);

// Applies the activation to every element of `t` in place (rank 1 to 4, any
// strides; contiguous tensors run over the flat buffer). ReLU maps NaN to 0.
// Sigmoid, SiLU and Tanh use the C library's vector exponential and
// hyperbolic tangent (see vector_math.h): a few ULP from the scalar ones.
void apply_activation(Tensor& t, Activation activation);

}  // namespace oxa::morvak
