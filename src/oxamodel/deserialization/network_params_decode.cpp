/*
 * Decodes the hyperparameter and weight records of three network families from a Decoder stream: a
 * DeepFilterNet network, its VAD-only form, and a fast enhancer. Each field is read in turn, in a
 * fixed order. Larger readers are built from smaller ones for tensors, linear layers,
 * conv-norm-activation blocks, grouped linears and GRUs, so the stream layout is exactly the order
 * of the calls. Tensors come from read_tensor as views into the installed data region, so a
 * TensorDecodeScope must be live for any call here. These readers never check for failure between
 * fields; failures are left on the Decoder for the caller to inspect.
 */
#include "oxamodel/deserialization/network_params_decode.h"

#include "oxamodel/deserialization/tensor_decode.h"

namespace oxa::oxamodel {
namespace {

// Designated initializers and statements both run in declaration order,
// which is the file order.

std::optional<Tensor> read_optional_tensor(Decoder& d) {
  // The label string names the optional type being read; a missing tensor yields std::nullopt.
  return read_optional(d, "Option<Tensor>", read_tensor);
}

Activation read_activation(Decoder& d) {
  // variant_index is given the variant count, 5, and the index is cast straight to the enum, so
  // the Activation enumerators must keep the stream's order.
  return static_cast<Activation>(d.variant_index("Activation", 5));
}

UpsampleConv read_upsample_conv(Decoder& d) {
  // Same scheme as Activation, with 2 variants.
  return static_cast<UpsampleConv>(d.variant_index("UpsampleConv", 2));
}

LinearParams read_linear(Decoder& d) {
  // The weight is always present; an optional bias follows it.
  return {.weight = read_tensor(d), .bias = read_optional_tensor(d)};
}

BatchNorm2dParams read_batch_norm2d(Decoder& d) {
  // The four tensors are stored as weight, bias, running mean and running variance, matching the
  // field order.
  return {.weight = read_tensor(d),
          .bias = read_tensor(d),
          .running_mean = read_tensor(d),
          .running_var = read_tensor(d)};
}

Conv2dNormActParams read_conv2d_norm_act(Decoder& d) {
  // The pointwise part reuses the linear reader, so its stored layout is a weight plus an optional
  // bias, the same as a linear layer.
  return {.conv = read_linear(d),
          .pointwise = read_optional(d, "Option<Conv2dParams>", read_linear),
          .norm = read_optional(d, "Option<BatchNorm2dParams>", read_batch_norm2d)};
}

GroupedLinearParams read_grouped_linear(Decoder& d) {
  // The count is stored ahead of a fixed block of eight optional slots, and every slot is consumed
  // whether it is present or not.
  return {.count = d.varint64(),
          .linears = read_optional_array<8>(d, "Option<LinearParams>", read_linear)};
}

GruLayerParams read_gru_layer(Decoder& d) {
  return {.input_weight = read_tensor(d),
          .hidden_weight = read_tensor(d),
          .input_bias = read_optional_tensor(d),
          .hidden_bias = read_optional_tensor(d)};
}

GruWeights read_gru_weights(Decoder& d) {
  // Same count-then-slots layout as grouped linears, with four GRU layer slots.
  return {.count = d.varint64(),
          .layers = read_optional_array<4>(d, "Option<GruLayerParams>", read_gru_layer)};
}

SqueezedGruWeights read_squeezed_gru(Decoder& d) {
  // The output projection is optional, while the input projection and the GRU are always present.
  return {.linear_in = read_grouped_linear(d),
          .gru = read_gru_weights(d),
          .linear_out = read_optional(d, "Option<GroupedLinearParams>", read_grouped_linear)};
}

dfn::VadConfig read_vad_head_config(Decoder& d) {
  // The first value is still read even though it is kept only as an ignored field, because
  // skipping it would shift all later fields.
  return {.ignored = d.varint64(),
          .channels = d.varint64(),
          .kernel_t = d.varint64(),
          .kernel_f = d.varint64(),
          .extra_layers = d.varint64(),
          .lookahead = d.varint64()};
}

VadDecoderParams read_vad_decoder(Decoder& d) {
  // The conv block and the two linears come first, then the count and four optional extra blocks.
  return {.conv0 = read_conv2d_norm_act(d),
          .width_out = read_linear(d),
          .channel_out = read_linear(d),
          .count = d.varint64(),
          .extra = read_optional_array<4>(d, "Option<Conv2dNormActParams>", read_conv2d_norm_act)};
}

DfnEncoderWeights read_dfn_encoder(Decoder& d) {
  // Four band convolutions and two spectral convolutions are followed by the grouped embedding and
  // its squeezed GRU.
  return {.band_conv0 = read_conv2d_norm_act(d),
          .band_conv1 = read_conv2d_norm_act(d),
          .band_conv2 = read_conv2d_norm_act(d),
          .band_conv3 = read_conv2d_norm_act(d),
          .spec_conv0 = read_conv2d_norm_act(d),
          .spec_conv1 = read_conv2d_norm_act(d),
          .spec_embed = read_grouped_linear(d),
          .embed_gru = read_squeezed_gru(d)};
}

RnnFormerBlockParams read_rnn_former_block(Decoder& d) {
  return {.gru = read_gru_weights(d),
          .time_out = read_linear(d),
          .freq_up = read_linear(d),
          .freq_down = read_linear(d),
          .chan_out = read_linear(d)};
}

DecoderLayerParams read_decoder_layer(Decoder& d) {
  return {.merge = read_conv2d_norm_act(d), .refine = read_conv2d_norm_act(d)};
}

DfnCommonParams read_dfn_common(Decoder& d) {
  // Twelve varints and then one boolean form the header that both DeepFilterNet readers share.
  return {.fft_size = d.varint64(),
          .hop_size = d.varint64(),
          .erb_bands = d.varint64(),
          .df_bins = d.varint64(),
          .df_taps = d.varint64(),
          .filter_lookahead = d.varint64(),
          .feature_lookahead = d.varint64(),
          .input_kernel_t = d.varint64(),
          .input_kernel_f = d.varint64(),
          .conv_kernel_t = d.varint64(),
          .conv_kernel_f = d.varint64(),
          .channels = d.varint64(),
          .separable = d.boolean()};
}

}  // namespace

// The reads are written as statements rather than as one initializer, because the shared header is
// assigned into the base-class part first.
DeepFilterNetParams read_deep_filter_net_params(Decoder& d) {
  DeepFilterNetParams p;
  // Assigning through the base reference fills only the DfnCommonParams part of p and leaves the
  // derived fields for the reads below.
  static_cast<DfnCommonParams&>(p) = read_dfn_common(d);
  p.upsample = read_upsample_conv(d);
  p.embed_dim = d.varint64();
  p.embed_layers = d.varint64();
  p.gain_gru_layers = d.varint64();
  p.coef_gru_layers = d.varint64();
  p.linear_groups = d.varint64();
  p.gain_activation = read_activation(d);
  p.coef_activation = read_activation(d);
  // The VAD config is optional here, while read_dfn_vad_params requires it.
  p.vad = read_optional(d, "Option<VadConfig>", read_vad_head_config);
  p.band_matrix = read_tensor(d);
  p.encoder = read_dfn_encoder(d);
  p.gain_gru = read_squeezed_gru(d);
  // The eight decoder blocks are stored one after another in this exact order; the pointer list
  // keeps the reads in that order without repeating the call.
  for (Conv2dNormActParams* block :
       {&p.skip3, &p.up3, &p.skip2, &p.up2, &p.skip1, &p.up1, &p.skip0, &p.gain_out}) {
    *block = read_conv2d_norm_act(d);
  }
  p.coef_gru = read_squeezed_gru(d);
  p.coef_skip = read_conv2d_norm_act(d);
  p.coef_out = read_grouped_linear(d);
  // The VAD decoder is optional here, and the band inverse matrix is always the last record read.
  p.vad_decoder = read_optional(d, "Option<VadDecoderParams>", read_vad_decoder);
  p.band_inverse_matrix = read_tensor(d);
  return p;
}

// Shares the common header, band matrix and encoder layout with the DeepFilterNet reader, but has
// no upsample or GRU-layer fields. Its VAD config and decoder are required, not optional.
DfnVadParams read_dfn_vad_params(Decoder& d) {
  DfnVadParams p;
  static_cast<DfnCommonParams&>(p) = read_dfn_common(d);
  p.embed_dim = d.varint64();
  p.embed_layers = d.varint64();
  p.linear_groups = d.varint64();
  p.vad = read_vad_head_config(d);
  p.band_matrix = read_tensor(d);
  p.encoder = read_dfn_encoder(d);
  p.vad_decoder = read_vad_decoder(d);
  return p;
}

FastEnhancerParams read_fast_enhancer_params(Decoder& d) {
  // Each count is stored before the blocks that go with it, but not always right next to its
  // array. For example, decoder_count comes before final_merge and output_block, and only then do
  // the eight decoder slots follow.
  return {.fft_size = d.varint64(),
          .channels = d.varint64(),
          .input_kernel_f = d.varint64(),
          .downsample = d.varint64(),
          .decoder_kernel_f = d.varint64(),
          .decoder_layers = d.varint64(),
          .encoder_kernel_f = d.varint64(),
          .lookahead_frames = d.varint64(),
          .encoder_layers = d.varint64(),
          .lookahead_layers = d.varint64(),
          .filter_taps = d.varint64(),
          .rnn_blocks = d.varint64(),
          .rnn_channels = d.varint64(),
          .rnn_freq = d.varint64(),
          .rnn_hidden = d.varint64(),
          .activation = read_activation(d),
          .encoder_count = d.varint64(),
          .input_block = read_conv2d_norm_act(d),
          .encoder_blocks =
              read_optional_array<8>(d, "Option<Conv2dNormActParams>", read_conv2d_norm_act),
          .freq_in = read_linear(d),
          .freq_out = read_linear(d),
          .rnn_in = read_conv2d_norm_act(d),
          .rnn_out = read_conv2d_norm_act(d),
          .rnn_count = d.varint64(),
          .rnn_layers =
              read_optional_array<8>(d, "Option<RnnFormerBlockParams>", read_rnn_former_block),
          .decoder_count = d.varint64(),
          .final_merge = read_conv2d_norm_act(d),
          .output_block = read_conv2d_norm_act(d),
          .decoder_blocks =
              read_optional_array<8>(d, "Option<DecoderLayerParams>", read_decoder_layer)};
}

}  // namespace oxa::oxamodel
