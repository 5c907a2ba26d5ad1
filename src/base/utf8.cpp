/*
 * Checks UTF-8 by decoding each multi-byte sequence from its lead byte, then rejecting overlong
 * forms, surrogates and values above U+10FFFF.
 */
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace oxa {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    // The smallest value each continuation count may encode; below it the
    // form is overlong.
    std::uint32_t minimum;
    std::uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      // A continuation byte in lead position, or a lead of 0xF8 or above, is invalid.
      return false;
    }
    // Rejects a sequence cut off by the end of the text.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = p[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Example: C0 80 decodes to 0, below 0x80, so it is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace oxa
