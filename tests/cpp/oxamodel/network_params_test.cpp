/*
 * Checks that parse_model_file decodes every field of each network family in file order.
 * SequencedNetworkWriter fills a record with consecutive numbers from a chosen first value.
 * SequenceChecker then walks the decoded record in the same order, taking one number per integer,
 * boolean, enumeration or tensor. A field read from the wrong position therefore shows up as a
 * wrong number. Options are all present or all absent, and tensors must point into the file's data
 * region. A second test feeds hand-encoded prefixes that break at one field and compares the exact
 * decode error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "oxamodel/deserialization/container.h"
#include "support/model_encoder.h"
#include "support/sequenced_networks.h"

namespace oxa::oxamodel {
namespace {

namespace de = decode_error;

// Walks decoded records in file order, expecting the numbers that
// SequencedNetworkWriter wrote.
class SequenceChecker {
 public:
  // region is the file's data region. present says whether every optional field must be filled.
  // first is the number the writer began with.
  SequenceChecker(std::span<const std::byte> region, bool present, std::uint64_t first)
      : region_(region), present_(present), next_(first) {}

  // The next number the checker would expect. After a full walk it equals the writer's only if
  // both visited the same fields.
  std::uint64_t sequence_end() const { return next_; }

  void deep_filter_net(const DeepFilterNetParams& p) {
    dfn_common(p);
    // Two upsample variants, so the enum must equal the sequence number mod 2.
    enumeration(p.upsample, 2);
    for (std::uint64_t v :
         {p.embed_dim, p.embed_layers, p.gain_gru_layers, p.coef_gru_layers, p.linear_groups}) {
      usize(v);
    }
    enumeration(p.gain_activation, 5);
    enumeration(p.coef_activation, 5);
    optional(p.vad, [&](const auto& v) { vad_head(v); });
    tensor(p.band_matrix);
    dfn_encoder(p.encoder);
    squeezed_gru(p.gain_gru);
    // The blocks are checked in the order the file stores them; reordering would shift every later
    // number.
    for (const auto* c :
         {&p.skip3, &p.up3, &p.skip2, &p.up2, &p.skip1, &p.up1, &p.skip0, &p.gain_out}) {
      conv2d_norm_act(*c);
    }
    squeezed_gru(p.coef_gru);
    conv2d_norm_act(p.coef_skip);
    grouped_linear(p.coef_out);
    optional(p.vad_decoder, [&](const auto& v) { vad_decoder(v); });
    tensor(p.band_inverse_matrix);
  }

  void dfn_vad(const DfnVadParams& p) {
    dfn_common(p);
    for (std::uint64_t v : {p.embed_dim, p.embed_layers, p.linear_groups}) usize(v);
    vad_head(p.vad);
    tensor(p.band_matrix);
    dfn_encoder(p.encoder);
    vad_decoder(p.vad_decoder);
  }

  void fast_enhancer(const FastEnhancerParams& p) {
    for (std::uint64_t v : {p.fft_size, p.channels, p.input_kernel_f, p.downsample,
                            p.decoder_kernel_f, p.decoder_layers, p.encoder_kernel_f,
                            p.lookahead_frames, p.encoder_layers, p.lookahead_layers, p.filter_taps,
                            p.rnn_blocks, p.rnn_channels, p.rnn_freq, p.rnn_hidden}) {
      usize(v);
    }
    enumeration(p.activation, 5);
    // The count takes one sequence number; each slot of encoder_blocks is then an option tied to
    // the same present flag.
    usize(p.encoder_count);
    conv2d_norm_act(p.input_block);
    for (const auto& block : p.encoder_blocks) {
      optional(block, [&](const auto& c) { conv2d_norm_act(c); });
    }
    linear(p.freq_in);
    linear(p.freq_out);
    conv2d_norm_act(p.rnn_in);
    conv2d_norm_act(p.rnn_out);
    usize(p.rnn_count);
    for (const auto& layer : p.rnn_layers) {
      optional(layer, [&](const RnnFormerBlockParams& r) {
        gru_weights(r.gru);
        for (const auto* l : {&r.time_out, &r.freq_up, &r.freq_down, &r.chan_out}) linear(*l);
      });
    }
    usize(p.decoder_count);
    conv2d_norm_act(p.final_merge);
    conv2d_norm_act(p.output_block);
    for (const auto& block : p.decoder_blocks) {
      optional(block, [&](const DecoderLayerParams& d) {
        conv2d_norm_act(d.merge);
        conv2d_norm_act(d.refine);
      });
    }
  }

 private:
  // Returns the current number and advances, so every check consumes exactly one.
  std::uint64_t next() { return next_++; }
  void usize(std::uint64_t value) { EXPECT_EQ(value, next()); }
  // Odd numbers stand for true: 3 expects true and 4 expects false.
  void boolean(bool value) { EXPECT_EQ(value, next() % 2 == 1); }
  template <class Enum>
  void enumeration(Enum value, std::uint64_t count) {
    // An enum with count variants expects the number modulo count: 7 with five activations expects
    // variant 2.
    EXPECT_EQ(static_cast<std::uint64_t>(value), next() % count);
  }
  void tensor(const morvak::Tensor& t) {
    // Each tensor holds one float equal to its number; small integers are exact as float, so an
    // exact comparison holds.
    const float expected = static_cast<float>(next());
    ASSERT_EQ(t.len(), 1u) << expected;
    EXPECT_EQ(t.data()[0], expected);
    // Borrowed from the data region, not copied.
    const auto* first = reinterpret_cast<const std::byte*>(t.data());
    EXPECT_TRUE(first >= region_.data() && first < region_.data() + region_.size()) << expected;
  }
  template <class T, class Check>
  void optional(const std::optional<T>& value, Check check) {
    // ASSERT only returns from this helper, so the walk goes on; the message gives the position
    // reached.
    ASSERT_EQ(value.has_value(), present_) << "before " << next_;
    // An absent option consumes no number, so writer and checker must agree on present for their
    // counts to match.
    if (value) check(*value);
  }
  void optional_tensor(const std::optional<morvak::Tensor>& t) {
    optional(t, [&](const morvak::Tensor& v) { tensor(v); });
  }
  void linear(const LinearParams& p) {
    tensor(p.weight);
    optional_tensor(p.bias);
  }
  void dfn_common(const DfnCommonParams& p) {
    for (std::uint64_t v : {p.fft_size, p.hop_size, p.erb_bands, p.df_bins, p.df_taps,
                            p.filter_lookahead, p.feature_lookahead, p.input_kernel_t,
                            p.input_kernel_f, p.conv_kernel_t, p.conv_kernel_f, p.channels}) {
      usize(v);
    }
    boolean(p.separable);
  }
  void conv2d_norm_act(const Conv2dNormActParams& p) {
    linear(p.conv);
    optional(p.pointwise, [&](const Conv2dParams& c) { linear(c); });
    optional(p.norm, [&](const BatchNorm2dParams& n) {
      for (const auto* t : {&n.weight, &n.bias, &n.running_mean, &n.running_var}) tensor(*t);
    });
  }
  void grouped_linear(const GroupedLinearParams& p) {
    usize(p.count);
    for (const auto& l : p.linears) optional(l, [&](const LinearParams& v) { linear(v); });
  }
  void gru_weights(const GruWeights& p) {
    usize(p.count);
    for (const auto& layer : p.layers) {
      optional(layer, [&](const GruLayerParams& g) {
        tensor(g.input_weight);
        tensor(g.hidden_weight);
        optional_tensor(g.input_bias);
        optional_tensor(g.hidden_bias);
      });
    }
  }
  void squeezed_gru(const SqueezedGruWeights& p) {
    grouped_linear(p.linear_in);
    gru_weights(p.gru);
    optional(p.linear_out, [&](const GroupedLinearParams& g) { grouped_linear(g); });
  }
  void vad_head(const dfn::VadConfig& v) {
    for (std::uint64_t x :
         {v.ignored, v.channels, v.kernel_t, v.kernel_f, v.extra_layers, v.lookahead}) {
      usize(x);
    }
  }
  void vad_decoder(const VadDecoderParams& p) {
    conv2d_norm_act(p.conv0);
    linear(p.width_out);
    linear(p.channel_out);
    usize(p.count);
    for (const auto& e : p.extra) optional(e, [&](const auto& c) { conv2d_norm_act(c); });
  }
  void dfn_encoder(const DfnEncoderWeights& p) {
    for (const auto* c : {&p.band_conv0, &p.band_conv1, &p.band_conv2, &p.band_conv3, &p.spec_conv0,
                          &p.spec_conv1}) {
      conv2d_norm_act(*c);
    }
    grouped_linear(p.spec_embed);
    squeezed_gru(p.embed_gru);
  }

  std::span<const std::byte> region_;
  bool present_;
  std::uint64_t next_;
};

enum class Family { DeepFilterNet, DfnVad, FastEnhancer };

// One parameter set: which family to write, whether options are filled, and the first sequence
// number.
struct NetworkCase {
  Family family;
  bool options_present;
  std::uint64_t first;  // shifts which value every enumeration and bool gets
};

class NetworkRecords : public testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkRecords, DecodeEveryFieldInFileOrderWithoutCopyingWeights) {
  const NetworkCase c = GetParam();
  test::Encoder network;
  test::DataRegion data;
  test::SequencedNetworkWriter writer(network, data, c.options_present, c.first);
  switch (c.family) {
    case Family::DeepFilterNet:
      writer.deep_filter_net();
      break;
    case Family::DfnVad:
      writer.dfn_vad();
      break;
    case Family::FastEnhancer:
      writer.fast_enhancer();
      break;
  }
  test::DefinitionSpec spec;
  spec.config.lookahead_hops = 3;  // the config after the network decodes too
  const test::AlignedBytes file(
      test::model_file(test::definition_bytes(spec, network.bytes), data.bytes));
  const auto parsed = parse_model_file(file.span());
  ASSERT_TRUE(parsed.ok()) << describe(parsed.error());
  EXPECT_EQ(parsed->definition.config.lookahead_hops, 3u);

  // The data region is the file's last bytes, as many as the writer produced.
  const auto region = file.span().last(data.bytes.size());
  SequenceChecker checker(region, c.options_present, c.first);
  const ModelNetwork& n = parsed->definition.network;
  switch (c.family) {
    case Family::DeepFilterNet:
      ASSERT_TRUE(std::holds_alternative<DeepFilterNetParams>(n));
      checker.deep_filter_net(std::get<DeepFilterNetParams>(n));
      break;
    case Family::DfnVad:
      ASSERT_TRUE(std::holds_alternative<DfnVadParams>(n));
      checker.dfn_vad(std::get<DfnVadParams>(n));
      break;
    case Family::FastEnhancer:
      ASSERT_TRUE(std::holds_alternative<FastEnhancerParams>(n));
      checker.fast_enhancer(std::get<FastEnhancerParams>(n));
      break;
  }
  // Equal ends mean the decoded record has exactly as many numbered fields as were written.
  EXPECT_EQ(checker.sequence_end(), writer.sequence_end());
}

// Each family runs once with options filled and once with them empty. The first values differ so
// each residue shifts: first 1 versus 2 flips every boolean.
INSTANTIATE_TEST_SUITE_P(AllFamilies, NetworkRecords,
                         testing::Values(NetworkCase{Family::DeepFilterNet, true, 1},
                                         NetworkCase{Family::DeepFilterNet, false, 2},
                                         NetworkCase{Family::DfnVad, true, 1},
                                         NetworkCase{Family::DfnVad, false, 2},
                                         NetworkCase{Family::FastEnhancer, true, 1},
                                         NetworkCase{Family::FastEnhancer, false, 3}));

// A network's variant index, then its first `usizes` fields, each 1.
test::Encoder record_prefix(std::uint64_t variant, int usizes) {
  // Each value is written as a varint, the encoding the decoder accepts for variant indices and
  // usize fields.
  test::Encoder e;
  e.varint(variant);
  for (int i = 0; i < usizes; ++i) e.varint(1);
  return e;
}

// Each case encodes a valid prefix up to one field and then a bad value, so the error must name
// that field's type.
TEST(NetworkRecords, InvalidEnumerationsAndTagsNameTheirType) {
  struct Case {
    const char* name;
    test::Encoder network;
    DecodeError error;
  };
  std::vector<Case> cases;
  {
    // Variant 1 followed by 12 usizes and a bool matches the DeepFilterNet layout checked above,
    // reaching upsample.
    test::Encoder e = record_prefix(1, 12);
    e.boolean(false);
    e.varint(2);  // upsample
    // Upsample has two variants, so 2 is the first value out of range.
    cases.push_back({"upsample", e, de::UnexpectedVariant{"UpsampleConv", 2}});
  }
  {
    test::Encoder e = record_prefix(1, 12);
    // The separable flag is read as a byte, and the value 2 is rejected as InvalidBool.
    e.u8(2);  // separable
    cases.push_back({"separable", e, de::InvalidBool{2}});
  }
  {
    // Variant 3 with 15 usizes lines up with the FastEnhancer fields, so the next value is
    // activation, where 5 is one past the last.
    test::Encoder e = record_prefix(3, 15);
    e.varint(5);  // activation
    cases.push_back({"activation", e, de::UnexpectedVariant{"Activation", 5}});
  }
  {
    test::Encoder e = record_prefix(3, 15);
    e.varint(0);  // activation
    e.varint(8);  // encoder_count
    // An empty tensor reference passes as the input block's conv weight, so the failure lands on
    // the bias's option tag.
    e.tensor({});
    e.u8(3);  // conv bias tag
    cases.push_back({"bias tag", e, de::UnexpectedVariant{"Option<Tensor>", 3}});
  }
  {
    // Variant 2 reaches band_matrix after 12 usizes, the separable flag, three more usizes and the
    // six-field VAD head.
    test::Encoder e = record_prefix(2, 12);
    e.boolean(true);
    e.varint(1), e.varint(1), e.varint(1);
    for (int i = 0; i < 6; ++i) e.varint(1);  // vad head
    test::TensorRef beyond;
    beyond.end = 4;  // the data region is empty
    e.tensor(beyond);
    cases.push_back({"band_matrix", e, de::Message{"Tensor offsets outside of data region"}});
  }
  for (const Case& c : cases) {
    // Every case shares the same definition and container, so only the network bytes differ.
    const test::AlignedBytes file(test::model_file(test::definition_bytes({}, c.network.bytes)));
    const auto parsed = parse_model_file(file.span());
    ASSERT_FALSE(parsed.ok()) << c.name;
    // The decode error is compared whole, type name and value included.
    EXPECT_EQ(parsed.error(), ContainerError(container_error::Decode{c.error}))
        << c.name << ": " << describe(parsed.error());
  }
}

}  // namespace
}  // namespace oxa::oxamodel
