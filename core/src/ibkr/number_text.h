// Numbers that TWS sends as text (account summary values, contract
// multipliers) and order ids that the program keeps as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::ibkr {

// A 64-bit floating-point number in the usual decimal syntax: an optional
// sign, digits with an optional fraction, an optional exponent ("-1.5",
// "+2", ".5", "7.", "1e-3"), or "inf", "infinity", "nan" in any case. Empty
// text, surrounding spaces, hexadecimal and anything else do not parse.
// Values beyond the range read as infinity or zero.
std::optional<double> parse_real(std::string_view text);

// A signed 32-bit decimal integer: an optional "+" or "-" and at least one
// digit, nothing else, within range.
std::optional<int32_t> parse_int32(std::string_view text);

}  // namespace quorvane::ibkr
