// UTF-8 validity, for environment values and other outside text that must be
// valid Unicode to be used.
#pragma once

#include <string_view>

namespace quorvane {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace quorvane
