// Display width of text: how many terminal cells a character occupies.
// Wide East Asian characters and most emoji take two cells, combining marks
// take none (they join the previous character), control characters none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::term {

// Cells taken by one code point: 0, 1 or 2.
int char_width(char32_t cp);

// Sum of char_width over the text's code points (invalid bytes count 0).
size_t display_width(std::string_view text);

}  // namespace quorvane::term
