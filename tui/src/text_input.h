// Reading and editing the text fields of the two forms: strict number
// readers for what the trader typed, and one-character editing of UTF-8
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::tui {

// `text` without leading and trailing white space.
std::string_view trim(std::string_view text);

// A plain decimal: digits with at most one point and at least one digit
// ("12", "1.5", ".5", "5."). Anything else ("", ".", "1.2.3", "-1", "1e3")
// is not a number.
std::optional<double> parse_decimal(std::string_view text);

// A signed 32-bit integer: an optional "+" or "-", then digits. A lone
// sign, other characters or a value out of range give nothing.
std::optional<int32_t> parse_int32(std::string_view text);

// Appends one character, UTF-8 encoded.
void append_char(std::string& text, char32_t c);

// Removes the last character (a whole UTF-8 sequence); nothing when empty.
void remove_last_char(std::string& text);

}  // namespace quorvane::tui
