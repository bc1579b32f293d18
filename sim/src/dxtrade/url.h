// Pieces of request targets and header values: splitting a target into path
// and query, percent-decoding, and reading a Cookie header.
#pragma once

#include <string>
#include <string_view>

#include "dxtrade/http_message.h"

namespace quorvane::sim {

// Splits "path?query" at the first "?".
std::pair<std::string, std::string> split_target(std::string_view target);

// Decodes %XX escapes and, as servlet containers do for query strings, "+"
// as a space. A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// "a=1&b=x%20y" -> {{"a","1"},{"b","x y"}}; a piece without "=" has an empty value.
NameValues parse_query(std::string_view query);

// "a=1; b=2" -> {{"a","1"},{"b","2"}}; names and values trimmed.
NameValues parse_cookie_header(std::string_view header);

// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b);

}  // namespace quorvane::sim
