// Keeps the DXtrade login's user name and password out of every diagnostic
// line and error text. The connector only ever prints what the platform
// sent or what it built itself, but the platform echoes the login in places
// (a position's "userLogin", say), so every line and every error text that
// can carry the platform's words goes through scrub() first.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::dxtrade {

// Remembers a secret for the rest of the run, in its raw form and in the
// forms JSON text gives it (`"` as \", `\` as \\, non-ASCII as \uXXXX),
// so an echo inside a JSON body is caught too. Values shorter than
// MIN_SECRET_LENGTH are not kept: scrubbing every one-letter match would
// blank out the lines without protecting anything.
void add_secret(std::string_view value);
inline constexpr std::size_t MIN_SECRET_LENGTH = 3;

// The text with every occurrence of a remembered secret (any form)
// replaced by "***".
std::string scrub(std::string_view text);

// debug_line(scrub(line)): one diagnostic line on standard error.
void diagnostic_line(std::string_view line);

}  // namespace quorvane::dxtrade
