// Cutting text to a number of terminal cells: what the footer does with a
// status longer than its line.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::tui {

// `text` unchanged when it takes at most `width` cells; otherwise its
// longest beginning that leaves one cell free, followed by "…". A width of
// 0 gives empty text. Never splits a character.
std::string fit_with_ellipsis(std::string_view text, size_t width);

}  // namespace quorvane::tui
