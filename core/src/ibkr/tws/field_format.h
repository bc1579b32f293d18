// How the client writes field values: numbers in the spelling TWS parses
// (no locale, no grouping) and the check that keeps text fields to the
// characters TWS accepts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::tws {

// A finite double in its shortest round-trip form, laid out as Python's
// repr() does (the official Python client's spelling): "150.25", "150.0",
// "0.0001", "1e-05", "1e+16".
std::string format_double(double value);

// A finite decimal quantity in plain notation without exponent, with no
// trailing ".0": "100", "0.5", "0.00001".
std::string format_decimal(double value);

// The position of the first byte TWS would not take in a text field (only
// printable ASCII plus TAB, LF and CR pass; never NUL), or nullopt.
std::optional<std::size_t> first_unsendable_byte(std::string_view text);

}  // namespace quorvane::tws
