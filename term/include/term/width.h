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

// Decodes one UTF-8 code point at `text[pos]`. On success stores the code
// point, advances `pos` past it and returns true; on an invalid or
// truncated sequence returns false and advances `pos` by one byte.
bool next_code_point(std::string_view text, size_t& pos, char32_t& cp);

// Appends the UTF-8 encoding of `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace quorvane::term
