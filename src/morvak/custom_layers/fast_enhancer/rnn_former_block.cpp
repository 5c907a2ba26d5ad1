/*
 * Builds and runs one RNNFormer block. create checks each weight against the sizes and names any
 * failure after the record's field. forward runs a GRU along time and then a feed-forward along
 * frequency, adding each result back onto its input. The GRU state is moved out of state_ before
 * each call and stored back from the GRU's output, so it carries over between calls; reset_state
 * zeroes it without freeing it. The helpers reshape x into the layouts the GRU and the linear
 * layers take, copying only when the strides do not allow a view.
 */
#include "morvak/custom_layers/fast_enhancer/rnn_former_block.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/common/activation.h"
#include "morvak/custom_layers/fast_enhancer/build_error.h"
#include "morvak/layers/views.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/view.h"

namespace oxa::morvak::fast_enhancer {
namespace {

// Swaps the last two axes, turning [b, t, P, L] into [b, t, L, P] and back, so a layer over the
// last axis can act along frequency or along channels.
constexpr std::array<size_t, 4> kSwapLastTwo{0, 1, 3, 2};

// x [b, t, P, L] as the GRU's time-major [b, t·P, L]: a view when t and P
// merge, a contiguous copy otherwise.
Tensor as_sequences(const Tensor& x, Arena arena) {
  const auto& n = x.padded_shape().sizes;
  const Strides& s = x.strides();
  const Shape merged{n[0], n[1] * n[2], n[3]};
  // t and P merge into one axis of size t·P when t is 1, or when one step of t spans exactly n[2]
  // steps of P. A contiguous [1, 2, 4, 8] has s[1] = 32 = 4·8, so it becomes [1, 8, 8] without a
  // copy. A permuted view fails that test and is copied.
  if (n[1] == 1 || s[1] == n[2] * s[2]) {
    return x.view().with_layout(merged, Strides{{0, s[0], s[2], s[3]}});
  }
  return Tensor::contiguous_in(arena, x).with_layout(merged, Strides::contiguous(merged));
}

// A linear layer over the last axis of a rank-4 x. With b·t = 1 the matrix is
// read through its strides, so a permuted view costs no copy.
Tensor along_last_axis(const Linear& linear, Tensor x, Arena arena) {
  const auto& n = x.padded_shape().sizes;
  // With b·t = 1 the tensor is a single matrix, so the layer reads it through its strides and
  // with_rank restores rank 4. Otherwise the layer gets the rank-4 tensor as it is.
  if (n[0] * n[1] == 1) return with_rank(linear.forward(matrix_view(std::move(x)), arena), 4);
  return linear.forward(std::move(x), arena);
}

}  // namespace

Result<RnnFormerBlock> RnnFormerBlock::create(const RnnFormerBlockParams& weights,
                                              const RnnFormerSizes& sizes, std::string_view field) {
  // Copied into a std::string so each weight's suffix can be appended to it.
  const std::string base(field);
  const Size channels{"rnn_channels", sizes.channels};
  const Size freq{"rnn_freq", sizes.freq};
  const Size hidden{"rnn_hidden", sizes.hidden};
  // Input and hidden size are both L, so the GRU's output rows match x's and time_out maps L back
  // to L for the residual add. batch_leading false makes the leading axis the steps, which is why
  // as_sequences keeps b first.
  auto gru = in_field(Gru::create(GruParams{.input_size = sizes.channels,
                                            .hidden_size = sizes.channels,
                                            .num_layers = 1,
                                            .batch_leading = false,
                                            .bias = true},
                                  weights.gru.layers),
                      base + ".gru", {channels});
  if (!gru) return gru.error();
  auto time_out = in_field(Linear::create(weights.time_out, sizes.channels, sizes.channels),
                           base + ".time_out", {channels});
  if (!time_out) return time_out.error();
  // freq_up widens P to H and freq_down narrows H back to P. The first weight that fails its check
  // ends create with that error.
  auto freq_up = in_field(Linear::create(weights.freq_up, sizes.freq, sizes.hidden),
                          base + ".freq_up", {freq, hidden});
  if (!freq_up) return freq_up.error();
  auto freq_down = in_field(Linear::create(weights.freq_down, sizes.hidden, sizes.freq),
                            base + ".freq_down", {hidden, freq});
  if (!freq_down) return freq_down.error();
  auto chan_out = in_field(Linear::create(weights.chan_out, sizes.channels, sizes.channels),
                           base + ".chan_out", {channels});
  if (!chan_out) return chan_out.error();
  return RnnFormerBlock(std::move(*gru), std::move(*time_out), std::move(*freq_up),
                        std::move(*freq_down), std::move(*chan_out));
}

RnnFormerBlock::RnnFormerBlock(Gru gru, Linear time_out, Linear freq_up, Linear freq_down,
                               Linear chan_out)
    : gru_(std::move(gru)),
      time_out_(std::move(time_out)),
      freq_up_(std::move(freq_up)),
      freq_down_(std::move(freq_down)),
      chan_out_(std::move(chan_out)) {}

Tensor RnnFormerBlock::forward(const Tensor& x, Arena arena, PersistentArena& persistent) {
  OXA_INVARIANT(x.ndim() == 4, "Unexpected shape");
  const Shape shape = x.padded_shape();
  // std::exchange hands the current state to the GRU and leaves state_ empty until the GRU's
  // returned state is stored back on the next line. On the first call it hands over nullopt.
  Gru::Output recurrent =
      gru_.forward(as_sequences(x, arena), std::exchange(state_, std::nullopt), arena, persistent);
  state_ = std::move(recurrent.state);

  // The GRU output has b·t·P rows of L, the same element count as x, so it can be laid out as x's
  // padded shape before x is added.
  Tensor y1 = time_out_.forward(std::move(recurrent.output), arena)
                  .with_layout(shape, Strides::contiguous(shape));
  add_assign(y1, x);

  // The permutation is a view. freq_up maps P to H along the last axis, ReLU runs in place,
  // freq_down brings H back to P, and permuting z restores [b, t, P, L] so chan_out acts over L.
  Tensor hidden = along_last_axis(freq_up_, permute_view(y1, kSwapLastTwo), arena);
  apply_activation(hidden, Activation::ReLU);
  Tensor z = along_last_axis(freq_down_, std::move(hidden), arena);
  Tensor y2 = along_last_axis(chan_out_, permute_view(z, kSwapLastTwo), arena);
  // The second residual: y2 becomes chan_out's result plus y1.
  add_assign(y2, y1);
  return y2;
}

void RnnFormerBlock::reset_state() {
  // Before the first forward there is no state, and it stays absent.
  if (!state_) return;
  const std::span<float> values = state_->as_mut_slice();
  std::fill(values.begin(), values.end(), 0.0f);
}

}  // namespace oxa::morvak::fast_enhancer
