// Small helpers for the push channel's diagnostic lines: compact JSON text
// of a value and a prefix of text cut by characters, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvane/types.h"

namespace quorvane::dxtrade {

// Compact JSON text of value; "" when it cannot be written.
std::string compact_json(const Json& value);

// The first max_chars characters (UTF-8 code points) of text, never cutting
// a character in two. A byte that starts no valid character counts as one.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace quorvane::dxtrade
