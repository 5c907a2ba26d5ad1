#pragma once

// Writes complete network parameter records in which every field carries the
// next number of a running sequence (first, first + 1, ...): a usize is the number
// itself, a tensor holds it (once by default), an enumeration index
// or bool is the number modulo its variant count. Reading the decoded record
// back in file order must meet the same sequence, which pins down the order
// and type of every field. Options are all present or all absent.
//
// The weights are not shaped for any network: these records test decoding,
// not building.

#include <cstdint>
#include <vector>

#include "support/model_encoder.h"

namespace oxa::test {

class SequencedNetworkWriter {
 public:
  // Each tensor holds `tensor_elements` copies of its number.
  SequencedNetworkWriter(Encoder& encoder, DataRegion& data, bool options_present,
                         std::uint64_t first = 1, std::uint64_t tensor_elements = 1)
      : e_(encoder),
        data_(data),
        present_(options_present),
        next_(first),
        tensor_elements_(tensor_elements) {}

  // The number the next field would carry.
  std::uint64_t sequence_end() const { return next_; }

  // ModelNetwork variants 1, 2 and 3, index included.
  void deep_filter_net() {
    e_.varint(1);
    usizes(12);
    boolean();
    enumeration(2);  // upsample
    usizes(5);
    enumeration(5);  // gain_activation
    enumeration(5);  // coef_activation
    optional([&] { vad_head(); });
    tensor();
    dfn_encoder();
    squeezed_gru();
    for (int i = 0; i < 8; ++i) conv2d_norm_act();  // skip3 ... gain_out
    squeezed_gru();
    conv2d_norm_act();
    grouped_linear();
    optional([&] { vad_decoder(); });
    tensor();
  }

  void dfn_vad() {
    e_.varint(2);
    usizes(12);
    boolean();
    usizes(3);
    vad_head();
    tensor();
    dfn_encoder();
    vad_decoder();
  }

  void fast_enhancer() {
    e_.varint(3);
    usizes(15);
    enumeration(5);  // activation
    usize();         // encoder_count
    conv2d_norm_act();
    optionals(8, [&] { conv2d_norm_act(); });
    linear();
    linear();
    conv2d_norm_act();
    conv2d_norm_act();
    usize();  // rnn_count
    optionals(8, [&] {
      gru_weights();
      for (int i = 0; i < 4; ++i) linear();
    });
    usize();  // decoder_count
    conv2d_norm_act();
    conv2d_norm_act();
    optionals(8, [&] {
      conv2d_norm_act();
      conv2d_norm_act();
    });
  }

 private:
  std::uint64_t next() { return next_++; }
  void usize() { e_.varint(next()); }
  void usizes(int count) {
    for (int i = 0; i < count; ++i) usize();
  }
  void boolean() { e_.boolean(next() % 2 == 1); }
  void enumeration(std::uint64_t variant_count) { e_.varint(next() % variant_count); }
  void tensor() {
    const std::vector<float> values(tensor_elements_, static_cast<float>(next()));
    e_.tensor(data_.add({tensor_elements_}, values));
  }
  template <class Write>
  void optional(Write write) {
    e_.tag(present_);
    if (present_) write();
  }
  template <class Write>
  void optionals(int count, Write write) {
    for (int i = 0; i < count; ++i) optional(write);
  }

  void linear() {  // also Conv2dParams
    tensor();
    optional([&] { tensor(); });
  }
  void batch_norm2d() {
    for (int i = 0; i < 4; ++i) tensor();
  }
  void conv2d_norm_act() {
    linear();
    optional([&] { linear(); });
    optional([&] { batch_norm2d(); });
  }
  void grouped_linear() {
    usize();
    optionals(8, [&] { linear(); });
  }
  void gru_weights() {
    usize();
    optionals(4, [&] {
      tensor();
      tensor();
      optional([&] { tensor(); });
      optional([&] { tensor(); });
    });
  }
  void squeezed_gru() {
    grouped_linear();
    gru_weights();
    optional([&] { grouped_linear(); });
  }
  void vad_head() { usizes(6); }
  void vad_decoder() {
    conv2d_norm_act();
    linear();
    linear();
    usize();
    optionals(4, [&] { conv2d_norm_act(); });
  }
  void dfn_encoder() {
    for (int i = 0; i < 6; ++i) conv2d_norm_act();
    grouped_linear();
    squeezed_gru();
  }

  Encoder& e_;
  DataRegion& data_;
  bool present_;
  std::uint64_t next_;
  std::uint64_t tensor_elements_;
};

}  // namespace oxa::test
