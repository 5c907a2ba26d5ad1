/*
 * Turns each DecodeError alternative into one line of English through a visitor with one overload
 * per alternative; std::visit refuses to compile if one is missing.
 */
#include "oxamodel/deserialization/decode_error.h"

namespace oxa::oxamodel {
namespace {

struct Describe {
  std::string operator()(const decode_error::UnexpectedEnd& e) const {
    return "unexpected end of input: " + std::to_string(e.missing) + " bytes missing";
  }
  std::string operator()(const decode_error::InvalidIntegerEncoding& e) const {
    // found_bits 0 marks the reserved prefix byte; for example {32, 64} reads "invalid integer
    // encoding: expected a 32-bit value, found a 64-bit value".
    const std::string found = e.found_bits == 0
                                  ? "an invalid prefix"
                                  : "a " + std::to_string(e.found_bits) + "-bit value";
    return "invalid integer encoding: expected a " + std::to_string(e.expected_bits) +
           "-bit value, found " + found;
  }
  std::string operator()(const decode_error::UnexpectedVariant& e) const {
    return "unexpected variant " + std::to_string(e.found) + " of " + e.type_name;
  }
  std::string operator()(const decode_error::InvalidUtf8&) const { return "invalid UTF-8"; }
  std::string operator()(const decode_error::InvalidBool& e) const {
    return "invalid boolean " + std::to_string(e.found);
  }
  std::string operator()(const decode_error::Message& e) const { return e.text; }
};

}  // namespace

std::string describe(const DecodeError& error) { return std::visit(Describe{}, error); }

}  // namespace oxa::oxamodel
