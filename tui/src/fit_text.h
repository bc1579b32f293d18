// Text against a number of terminal cells: cutting a status longer than
// its line, and counting the cells of a price before it is formatted.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::tui {

// `text` unchanged when it takes at most `width` cells; otherwise its
// longest beginning that leaves one cell free, followed by "…". A width of
// 0 gives empty text. Never splits a character.
std::string fit_with_ellipsis(std::string_view text, size_t width);

// The length of "{:.1f}" (decimals 1) or "{:.2f}" (decimals 2) of the value,
// without formatting it in the common case: the table columns are sized
// from every order on every frame.
size_t fixed_text_width(double value, int decimals);

}  // namespace quorvane::tui
