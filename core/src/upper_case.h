// Upper-casing text the way Unicode defines it for any language: every
// character maps to its upper-case form, and the few that become several
// characters (the German sharp s to "SS", the ligature fi to "FI", ...) do
// so. Used where a broker's free-text value is folded into the program's
// upper-case vocabulary.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Full upper-case mapping of UTF-8 text, independent of the locale. Bytes
// that are not well-formed UTF-8 are copied unchanged.
std::string to_upper_case(std::string_view text);

}  // namespace quorvane
