/*
 * Builds and runs the ERB decoder. create assembles the gain GRU and eight convolution blocks from
 * the DeepFilterNet record, stopping at the first one that cannot be built. forward turns the
 * GRU's output into a channel-first map, then climbs from e3 to e0: each level adds a 1×1 skip of
 * that encoder map to the running tensor and passes the sum through the level's upward block. The
 * levels must run in this order, because each result only matches the shape of the next encoder
 * map. The GRU state carries over between forward calls until reset_state.
 */
#include "morvak/custom_layers/dfn/erb_decoder.h"

#include <array>
#include <utility>

#include "base/invariant.h"
#include "morvak/custom_layers/dfn/build_checks.h"
#include "morvak/tensor/ops/copy.h"
#include "morvak/tensor/ops/math.h"
#include "morvak/tensor/ops/permute.h"
#include "morvak/tensor/ops/reshape.h"

namespace oxa::morvak {
namespace {

// skip(e) + x, then the block that climbs one level.
template <class Up>
Tensor climb(const Conv2dNormAct& skip, const Up& up, const Tensor& e, Tensor x, Arena arena) {
  // The skip's output is the running sum, and x is added into it in place, so x must already have
  // the shape of skip(e).
  Tensor sum = skip.forward(e.view(), arena);
  add_assign(sum, x);
  // x is dropped once it has been summed in, so only the sum is held while the upward block runs.
  x = Tensor();
  return up.forward(std::move(sum), arena);
}

}  // namespace

Result<ErbDecoder> ErbDecoder::create(const ErbDecoderConfig& c,
                                      const DeepFilterNetParams& weights) {
  const size_t kt = c.conv_kernel_t, kf = c.conv_kernel_f;
  // Every plain block takes c.channels inputs and pads in both time and frequency. Only the
  // kernel, the output channels and the activation vary: 1×1 for the skips, the configured kernel
  // for up3 and gain_out.
  auto block = [&](const char* name, size_t k_t, size_t k_f, size_t out, Activation activation,
                   const Conv2dNormActParams& w) {
    const Conv2dNormActConfig config{.kernel_t = k_t,
                                     .kernel_f = k_f,
                                     .in_channels = c.channels,
                                     .out_channels = out,
                                     .activation = activation,
                                     .freq_pad = true,
                                     .time_pad = true,
                                     .separable = c.separable,
                                     .norm = true};
    return within(name, Conv2dNormAct::create(config, w));
  };
  // The pixel-shuffle blocks double the band axis (upscale 2) and keep the channel count. With E =
  // 32 they take up2 from 8 to 16 bands and up1 from 16 to 32.
  auto shuffle = [&](const char* name, const Conv2dNormActParams& w) {
    const Conv2dNormActPixelShuffleConfig config{.kernel_t = kt,
                                                 .kernel_f = kf,
                                                 .in_channels = c.channels,
                                                 .out_channels = c.channels,
                                                 .upscale = 2,
                                                 .activation = Activation::ReLU,
                                                 .separable = c.separable,
                                                 .norm = true};
    return within(name, Conv2dNormActPixelShuffle::create(config, w));
  };
  // output_size is C·E/4, so the flat GRU output splits into C channels of E/4 bands. For example,
  // C = 64 and E = 32 give 512 = 64 · 8, which is why erb_bands must be a multiple of 4.
  auto gain_gru =
      within("gain_gru", SqueezedGru::create({.input_size = c.embed_dim,
                                              .hidden_size = c.embed_dim,
                                              .output_size = c.channels * c.erb_bands / 4,
                                              .num_layers = c.gain_gru_layers,
                                              .linear_groups = c.linear_groups},
                                             weights.gain_gru));
  // Blocks are built in forward order, and the first failure is returned as it stands, already
  // prefixed with its field name.
  if (!gain_gru) return gain_gru.error();
  auto skip3 = block("skip3", 1, 1, c.channels, Activation::ReLU, weights.skip3);
  if (!skip3) return skip3.error();
  auto up3 = block("up3", kt, kf, c.channels, Activation::ReLU, weights.up3);
  if (!up3) return up3.error();
  auto skip2 = block("skip2", 1, 1, c.channels, Activation::ReLU, weights.skip2);
  if (!skip2) return skip2.error();
  auto up2 = shuffle("up2", weights.up2);
  if (!up2) return up2.error();
  auto skip1 = block("skip1", 1, 1, c.channels, Activation::ReLU, weights.skip1);
  if (!skip1) return skip1.error();
  auto up1 = shuffle("up1", weights.up1);
  if (!up1) return up1.error();
  auto skip0 = block("skip0", 1, 1, c.channels, Activation::ReLU, weights.skip0);
  if (!skip0) return skip0.error();
  // gain_out produces a single channel, which becomes the one gain per band, and uses the
  // configured gain activation rather than ReLU.
  auto gain_out = block("gain_out", kt, kf, 1, c.gain_activation, weights.gain_out);
  if (!gain_out) return gain_out.error();
  return ErbDecoder(std::move(*gain_gru), std::move(*skip3), std::move(*up3), std::move(*skip2),
                    std::move(*up2), std::move(*skip1), std::move(*up1), std::move(*skip0),
                    std::move(*gain_out));
}

ErbDecoder::ErbDecoder(SqueezedGru gain_gru, Conv2dNormAct skip3, Conv2dNormAct up3,
                       Conv2dNormAct skip2, Conv2dNormActPixelShuffle up2, Conv2dNormAct skip1,
                       Conv2dNormActPixelShuffle up1, Conv2dNormAct skip0, Conv2dNormAct gain_out)
    : gain_gru_(std::move(gain_gru)),
      skip3_(std::move(skip3)),
      up3_(std::move(up3)),
      skip2_(std::move(skip2)),
      up2_(std::move(up2)),
      skip1_(std::move(skip1)),
      up1_(std::move(up1)),
      skip0_(std::move(skip0)),
      gain_out_(std::move(gain_out)) {}

Tensor ErbDecoder::forward(const Tensor& emb, const Tensor& e3, const Tensor& e2, const Tensor& e1,
                           const Tensor& e0, Arena arena, PersistentArena& persistent) {
  // Only e3's rank is checked. b, t and f8 all come from e3, and e3's band count f8 must equal E/4
  // for the reshape below to yield C channels.
  OXA_INVARIANT(e3.ndim() == 4, "Unexpected input shape");
  const auto b = static_cast<int64_t>(e3.size(0));
  const auto t = static_cast<int64_t>(e3.size(2));
  const auto f8 = static_cast<int64_t>(e3.size(3));
  // Taken first, so that a stack arena reclaims the whole climb at once.
  Tensor mask = Tensor::empty_in(arena, Shape{1, 1, e0.size(2), e0.size(3)});
  static constexpr std::array<size_t, 4> kChannelsFirst{0, 3, 1, 2};
  // [1, T', C·E/4] with channels fastest → [b, C, t, E/4].
  Tensor x = permute(reshape(gain_gru_.forward(emb.view(), arena, persistent), {b, t, f8, -1}),
                     kChannelsFirst, arena);
  x = climb(skip3_, up3_, e3, std::move(x), arena);
  x = climb(skip2_, up2_, e2, std::move(x), arena);
  x = climb(skip1_, up1_, e1, std::move(x), arena);
  // The last climb's result is still scratch, so it is copied into the mask allocated at the
  // start.
  copy_into(mask, climb(skip0_, gain_out_, e0, std::move(x), arena));
  return mask;
}

}  // namespace oxa::morvak
