// UTF-8 validation for text that must be valid UTF-8: the configuration
// file, the home directory path and the strings written into TOML.
#pragma once

#include <string_view>

namespace quorvane {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quorvane
