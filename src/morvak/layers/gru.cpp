/*
 * Runs a multi-layer GRU over a time-major sequence, using views of a model's weights. create
 * validates every layer's weights and biases before a Gru exists. forward then takes the layers in
 * order and walks the time steps. At each step cell_step computes the two gate products into the
 * shared scratch gi and gh and advances that layer's slice of the caller's hidden state in place.
 * Each new state is copied into the layer's output sequence. Layer outputs alternate between
 * `output` and one spare buffer, so the last layer always writes into `output`.
 */
#include "morvak/layers/gru.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/layers/views.h"
#include "morvak/layers/weight_check.h"
#include "morvak/tensor/ops/matmul.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/vector_math/vector_math.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak {
namespace {

// Row `index` of the first axis of t as a rank-2 [rows, columns] matrix: a
// [1, columns] row of a rank-2 t, a [batch, columns] block of a rank-3 t.
Tensor step_rows(Tensor& t, size_t index) {
  const int64_t i = static_cast<int64_t>(index);
  // A rank-2 slice [1, columns] is already a matrix. A rank-3 slice [1, batch, columns] pads to
  // [1, 1, batch, columns], which matrix_view reduces to [batch, columns].
  if (t.ndim() == 2) return slice(t, {{i, i + 1}, {}});
  return matrix_view(slice(t, {{i, i + 1}, {}, {}}));
}

// row[j] += bias[j] over the 3H gate values of a product row.
void add_bias(float* row, const Tensor& bias, size_t count) {
  const float* b = bias.data();
  // A checked weight vector's element j sits at data()[j·strides()[3]]; the unit-stride case gets
  // a plain loop.
  const size_t stride = bias.strides()[3];
  if (stride == 1) {
    for (size_t j = 0; j < count; ++j) row[j] += b[j];
  } else {
    for (size_t j = 0; j < count; ++j) row[j] += b[j * stride];
  }
}

}  // namespace

Result<Gru> Gru::create(const GruParams& params,
                        std::span<const std::optional<GruLayerParams>> layers) {
  if (params.num_layers == 0 || params.num_layers > kMaxLayers) {
    return Error{"GRU has " + std::to_string(params.num_layers) + " layers, expected 1 to " +
                 std::to_string(kMaxLayers)};
  }
  if (params.input_size == 0 || params.hidden_size == 0) {
    return Error{"GRU sizes must be non-zero"};
  }
  const size_t hidden = params.hidden_size;
  std::array<std::optional<Layer>, kMaxLayers> built;
  for (size_t l = 0; l < params.num_layers; ++l) {
    // Every layer below num_layers needs a record; a shorter span or an empty slot fails here
    // rather than in forward.
    if (l >= layers.size() || !layers[l]) return Error{"GruParams missing layer parameters"};
    const GruLayerParams& w = *layers[l];
    if (params.bias && !w.input_bias) {
      return Error{"GRU layer was configured with bias but no input-hidden bias was provided"};
    }
    if (params.bias && !w.hidden_bias) {
      return Error{"GRU layer was configured with bias but no hidden-hidden bias was provided"};
    }
    // The first layer reads the input features, every deeper layer the previous layer's H outputs.
    const size_t layer_input = l == 0 ? params.input_size : hidden;
    OXA_TRY(check_weight_shape(w.input_weight, {layer_input, 3 * hidden}, "GRU input weight"));
    OXA_TRY(check_weight_shape(w.hidden_weight, {hidden, 3 * hidden}, "GRU hidden weight"));
    Layer layer{w.input_weight.view(), w.hidden_weight.view(), std::nullopt, std::nullopt};
    // A bias takes part only together with the other one.
    if (w.input_bias && w.hidden_bias) {
      OXA_TRY(check_weight_vector(*w.input_bias, 3 * hidden, "GRU input bias"));
      OXA_TRY(check_weight_vector(*w.hidden_bias, 3 * hidden, "GRU hidden bias"));
      layer.input_bias = w.input_bias->view();
      layer.hidden_bias = w.hidden_bias->view();
    }
    built[l] = std::move(layer);
  }
  return Gru(params, std::move(built));
}

Gru::Gru(const GruParams& params, std::array<std::optional<Layer>, kMaxLayers> layers)
    : params_(params), layers_(std::move(layers)) {}

Gru::Output Gru::forward(Tensor input, std::optional<Tensor> state, Arena arena,
                         PersistentArena& persistent) const {
  const size_t ndim = input.ndim();
  OXA_INVARIANT(ndim == 2 || ndim == 3, "Input must have 2 or 3 dimensions");
  OXA_INVARIANT(input.size(-1) == params_.input_size, "GRU expects %zu input features, got %zu",
                params_.input_size, input.size(-1));
  const bool batched = ndim == 3;
  // The steps run time-major.
  if (batched && params_.batch_leading) input = transpose(input, 0, 1, arena);
  const size_t steps = input.size(0);
  const size_t batch = batched ? input.size(1) : 1;
  const size_t hidden = params_.hidden_size;
  const size_t layers = params_.num_layers;

  const Shape state_shape = batched ? Shape{layers, batch, hidden} : Shape{layers, hidden};
  if (!state) state = Tensor::zeros_in(persistent, state_shape);
  // h is borrowed below by raw pointer offset, which needs exactly this padded shape laid out
  // contiguously.
  OXA_INVARIANT(state->padded_shape() == state_shape && state->is_contiguous(),
                "GRU state does not fit the input");
  state->check_bounds();

  const Shape out_shape = batched ? Shape{steps, batch, hidden} : Shape{steps, hidden};
  Tensor output = Tensor::empty_in(arena, out_shape);
  // Layers alternate between two sequences so that the last one fills
  // `output`.
  std::optional<Tensor> spare;
  if (layers > 1) spare = Tensor::empty_in(arena, out_shape);
  Tensor gi = Tensor::empty_in(arena, Shape{batch, 3 * hidden});
  Tensor gh = Tensor::empty_in(arena, Shape{batch, 3 * hidden});

  Tensor* const sequences[2] = {&output, spare ? &*spare : nullptr};
  float* state_data = state->mut_data();
  for (size_t l = 0; l < layers; ++l) {
    OXA_INVARIANT(layers_[l].has_value(), "Layer parameters should be present");
    // With 3 layers, layer 0 writes output, layer 1 spare and layer 2 output again, reading spare.
    // The last layer always gets index 0, and with one layer index 1 is never used.
    Tensor& sequence = *sequences[(layers - 1 - l) % 2];
    Tensor& layer_input = l == 0 ? input : *sequences[(layers - l) % 2];
    // Layer l's hidden state is the contiguous block at offset l·batch·hidden of the state,
    // updated in place so the caller sees the final state.
    Tensor h =
        Tensor::borrowed_mut(state_data + l * batch * hidden, batch * hidden, Shape{batch, hidden},
                             Strides::contiguous(Shape{batch, hidden}));
    for (size_t t = 0; t < steps; ++t) {
      cell_step(*layers_[l], step_rows(layer_input, t), h, gi, gh);
      Tensor out_rows = step_rows(sequence, t);
      // h is overwritten by the next step, so each step's result is copied out now.
      std::copy_n(h.data(), batch * hidden, out_rows.mut_data());
    }
  }
  // The scratch and the consumed input are dropped before returning, in the reverse order of their
  // allocation.
  gh = Tensor();
  gi = Tensor();
  spare.reset();
  input = Tensor();
  if (batched && params_.batch_leading) output = transpose(output, 0, 1, arena);
  return Output{std::move(output), std::move(*state)};
}

void Gru::cell_step(const Layer& layer, const Tensor& x, Tensor& h, Tensor& gi, Tensor& gh) const {
  // gi = x·W_ih and gh = h·W_hh, each [rows, 3H]; h is read here before gru_gates overwrites it.
  matmul(x, layer.input_weight, gi);
  matmul(h, layer.hidden_weight, gh);
  const size_t hidden = params_.hidden_size;
  const size_t rows = h.size(0);
  float* hd = h.mut_data();
  float* gid = gi.mut_data();
  float* ghd = gh.mut_data();
  // Adding the biases first leaves every gate's sum as it was: each bias
  // joins its own product before the two products meet.
  for (size_t b = 0; b < rows; ++b) {
    float* gi_row = gid + b * 3 * hidden;
    float* gh_row = ghd + b * 3 * hidden;
    // A Layer carries both biases or neither, so hidden_bias is present whenever input_bias is.
    if (layer.input_bias) {
      add_bias(gi_row, *layer.input_bias, 3 * hidden);
      add_bias(gh_row, *layer.hidden_bias, 3 * hidden);
    }
    // gru_gates gets this batch row's two gate rows and its row of h, which cell_step relies on to
    // leave the new hidden values there.
    gru_gates(gi_row, gh_row, hd + b * hidden, hidden);
  }
}

}  // namespace oxa::morvak
