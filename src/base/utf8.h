#pragma once

#include <string_view>

namespace oxa {

// Strict UTF-8: rejects overlong forms, surrogates and code points above
// U+10FFFF, so that text accepted here is valid for every consumer.
bool is_valid_utf8(std::string_view text);

}  // namespace oxa
