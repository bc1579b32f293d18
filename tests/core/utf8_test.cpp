// The program's one UTF-8 decoder and encoder.
#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::utf8 {
namespace {

// Every code point decode() finds, with REPLACEMENT for each byte it skips.
std::u32string decode_all(std::string_view text) {
    // The loop relies on decode moving pos forward on every call. The expected strings below show
    // that a failed call moves it by one byte: "\xE2" "ab" gives one replacement, then a and b.
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        out.push_back(decode(text, pos, cp) ? cp : REPLACEMENT);
    }
    return out;
}

TEST(Utf8Test, DecodesWellFormedAndSkipsEachBadByte) {
    struct Case {
        const char* name;
        std::string text;
        std::u32string decoded;
        bool valid;
    };
    // Overlong forms, surrogates and values above U+10FFFF are rejected one byte at a time, so a
    // three-byte surrogate gives three replacements, not one. The empty string counts as valid.
    const Case cases[] = {
        {"ascii", "Az~", U"Az~", true},
        {"two to four bytes", "é€😀", U"é€😀", true},
        {"stray continuation", "a\x80" "b", U"a\uFFFDb", false},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD", false},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", false},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"truncated at the end", "x\xE2\x82", U"x\uFFFD\uFFFD", false},
        {"lead without continuation", "\xE2" "ab", U"\uFFFDab", false},
        {"empty", "", U"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_all(c.text), c.decoded) << c.name;
        EXPECT_EQ(is_valid(c.text), c.valid) << c.name;
    }
}

TEST(Utf8Test, EncodesAndRoundTrips) {
    // The list covers both ends of each sequence length (U+07FF and U+0800, U+FFFF and U+10000)
    // and the highest code point. The loop body also checks that sequence_length, read from the
    // lead byte, matches the byte count append wrote.
    for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\u20AC', U'\uFFFF', U'\U00010000',
                        U'\U0001F600', U'\U0010FFFF'}) {
        std::string text;
        append(text, cp);
        std::size_t pos = 0;
        char32_t back = 0;
        ASSERT_TRUE(decode(text, pos, back)) << static_cast<uint32_t>(cp);
        EXPECT_EQ(back, cp);
        EXPECT_EQ(pos, text.size());
        EXPECT_EQ(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    }
    // append writes U+FFFD for a surrogate and for anything above U+10FFFF instead of encoding
    // them.
    std::string text;
    append(text, 0xD800);
    append(text, 0x110000);
    EXPECT_EQ(text, "\uFFFD\uFFFD");
}

TEST(Utf8Test, PrefixesAndLastCharacterNeverCutACharacter) {
    // prefix_length counts characters, not bytes. Two characters are "a" plus the 3-byte euro
    // sign, 4 bytes in all. Three characters add the 4-byte emoji, for 8. A count past the end
    // gives the whole size.
    const std::string text = "a€😀b";  // 1 + 3 + 4 + 1 bytes
    EXPECT_EQ(prefix_length(text, 0), 0u);
    EXPECT_EQ(prefix_length(text, 2), 4u);
    EXPECT_EQ(prefix_length(text, 3), 8u);
    EXPECT_EQ(prefix_length(text, 99), text.size());
    EXPECT_EQ(prefix_length("\xFF\xFFx", 2), 2u);  // a bad byte counts as one character

    // last_char_start gives the byte offset where the final character begins, and 0 for an empty
    // string. In "a€" the euro sign starts at byte 1.
    EXPECT_EQ(last_char_start(""), 0u);
    EXPECT_EQ(last_char_start("ab"), 1u);
    EXPECT_EQ(last_char_start("a€"), 1u);
    EXPECT_EQ(last_char_start("😀"), 0u);
}

}  // namespace
}  // namespace quorvane::utf8
