// UTF-8: decoding, encoding and checking text. The one place that knows the
// byte patterns; broker text, environment values, the keyboard and the
// screen all go through here.
//
// Well-formed means: no stray continuation bytes, no truncated sequences,
// no overlong forms, no surrogates (U+D800..U+DFFF) and nothing above
// U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::utf8 {

// What stands in for a character that cannot be decoded or encoded.
inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes the character that starts at text[pos]. On success stores it in
// `cp`, moves `pos` past it and returns true. On a byte that starts no
// well-formed character returns false and moves `pos` on by that one byte,
// so a loop over the text always ends. REQUIRES: pos < text.size().
bool decode(std::string_view text, std::size_t& pos, char32_t& cp);

// Appends the encoding of `cp`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append(std::string& out, char32_t cp);

// True when the whole text is well-formed.
bool is_valid(std::string_view text);

// The byte length of a character announced by its lead byte: 1 to 4, or 0
// for a byte that cannot start a well-formed character (a continuation
// byte, 0xC0, 0xC1, 0xF5 and above).
std::size_t sequence_length(unsigned char lead);

// The byte length of the first `max_chars` characters of the text; a byte
// that starts no well-formed character counts as one character. Never cuts
// a well-formed character in two.
std::size_t prefix_length(std::string_view text, std::size_t max_chars);

// Where the last character starts: the text's size minus the bytes of its
// last character (stepping back over at most three continuation bytes).
// 0 for empty text.
std::size_t last_char_start(std::string_view text);

}  // namespace quorvane::utf8
