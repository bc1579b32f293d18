// Key decoding from byte sequences, without a terminal.
#include <gtest/gtest.h>

#include "term/input_parser.h"

namespace quorvane::term {
namespace {

// Checks InputParser, which turns raw terminal bytes into KeyEvents: plain and UTF-8 characters
// with upper case carrying Shift, control bytes as Ctrl plus a letter, an Esc prefix as Alt, CSI
// and SS3 sequences with their modifier parameter, and input it drops (mouse and focus reports,
// bracketed paste with its content, unknown CSI, invalid UTF-8). One table is run both whole and
// one byte at a time, so how input is split across reads must not change the keys. An Esc or a
// partial sequence stays pending until more bytes or timeout() settle it.
KeyEvent ch(char32_t c, uint8_t mods = NONE) { return KeyEvent(KeyCode::character(c), mods); }
KeyEvent key(KeyCodeKind k, uint8_t mods = NONE) { return KeyEvent(KeyCode::named(k), mods); }
KeyEvent fn(int n, uint8_t mods = NONE) { return KeyEvent(KeyCode::function(n), mods); }

struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> expected;
};

// A function-local static, built once and shared by both decoding tests. The modifier parameter
// minus one is a bit set, Shift 1, Alt 2, Ctrl 4: "1;3" is Alt, "1;6" is Ctrl+Shift, "3;5~" is
// Ctrl+Delete. Bytes 0x01 to 0x1a read as Ctrl+a to Ctrl+z, except those that are Tab, Backspace
// and Enter, and a NUL byte reads as Ctrl+Space.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"letter", "a", {ch('a')}},
        {"upper-case letter carries Shift", "A", {ch('A', SHIFT)}},
        {"punctuation carries no Shift", "!", {ch('!')}},
        {"UTF-8 two bytes", "é", {ch(U'é')}},
        {"UTF-8 upper-case", "É", {ch(U'É', SHIFT)}},
        {"UTF-8 three and four bytes", "中😀", {ch(U'中'), ch(U'😀')}},
        {"Enter as CR and LF", "\r\n", {key(KeyCodeKind::Enter), key(KeyCodeKind::Enter)}},
        {"Tab", "\t", {key(KeyCodeKind::Tab)}},
        {"Backspace as DEL and BS", "\x7f\x08", {key(KeyCodeKind::Backspace), key(KeyCodeKind::Backspace)}},
        {"Ctrl+letter", "\x01\x03\x1a", {ch('a', CTRL), ch('c', CTRL), ch('z', CTRL)}},
        {"Ctrl+Space", std::string("\0", 1), {ch(' ', CTRL)}},
        {"Alt+letter", "\x1b" "x", {ch('x', ALT)}},
        {"Alt+digit", "\x1b" "1", {ch('1', ALT)}},
        {"Alt+upper-case", "\x1b" "C", {ch('C', SHIFT | ALT)}},
        {"Alt+Ctrl+letter", "\x1b\x01", {ch('a', CTRL | ALT)}},
        {"Alt+Backspace", "\x1b\x7f", {key(KeyCodeKind::Backspace, ALT)}},
        {"Alt+UTF-8", "\x1bé", {ch(U'é', ALT)}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
         {key(KeyCodeKind::Up), key(KeyCodeKind::Down), key(KeyCodeKind::Right), key(KeyCodeKind::Left)}},
        {"SS3 arrows and Home/End", "\x1bOA\x1bOH\x1bOF",
         {key(KeyCodeKind::Up), key(KeyCodeKind::Home), key(KeyCodeKind::End)}},
        {"Alt+Up", "\x1b[1;3A", {key(KeyCodeKind::Up, ALT)}},
        {"Shift+Right", "\x1b[1;2C", {key(KeyCodeKind::Right, SHIFT)}},
        {"Ctrl+Shift+Left", "\x1b[1;6D", {key(KeyCodeKind::Left, CTRL | SHIFT)}},
        {"Ctrl+Alt+Down", "\x1b[1;7B", {key(KeyCodeKind::Down, CTRL | ALT)}},
        {"BackTab is its own key", "\x1b[Z", {key(KeyCodeKind::BackTab, SHIFT)}},
        {"tilde keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {key(KeyCodeKind::Home), key(KeyCodeKind::Insert), key(KeyCodeKind::Delete), key(KeyCodeKind::End),
          key(KeyCodeKind::PageUp), key(KeyCodeKind::PageDown)}},
        {"Ctrl+Delete", "\x1b[3;5~", {key(KeyCodeKind::Delete, CTRL)}},
        {"F1-F4 in SS3 form", "\x1bOP\x1bOS", {fn(1), fn(4)}},
        {"F1 with Shift in CSI form", "\x1b[1;2P", {fn(1, SHIFT)}},
        {"F5, F10, F12", "\x1b[15~\x1b[21~\x1b[24~", {fn(5), fn(10), fn(12)}},
        {"SGR mouse ignored", "\x1b[<0;12;5M" "a" "\x1b[<0;12;5m", {ch('a')}},
        {"X10 mouse ignored, even with odd bytes", "\x1b[M !!b", {ch('b')}},
        {"bracketed paste ignored with its content", "x\x1b[200~q\x1b[A\r\x1b[201~y", {ch('x'), ch('y')}},
        {"focus reports ignored", "\x1b[I\x1b[O" "z", {ch('z')}},
        {"unknown CSI ignored", "\x1b[99X\x1b[?1;2c" "k", {ch('k')}},
        {"invalid UTF-8 dropped", "\xff" "a\xc3(" "\x80" "b", {ch('a'), ch('('), ch('b')}},
        {"Esc then a sequence", "\x1b\x1b[A", {key(KeyCodeKind::Esc), key(KeyCodeKind::Up)}},
    };
    return table;
}

TEST(InputParserTest, DecodesByteSequences) {
    for (const auto& c : cases()) {
        InputParser parser;
        EXPECT_EQ(parser.feed(c.bytes), c.expected) << c.name;
        // A complete input leaves nothing waiting, so no timeout is needed to finish it.
        EXPECT_FALSE(parser.pending()) << c.name;
    }
}

TEST(InputParserTest, SameKeysWhenFedByteByByte) {
    for (const auto& c : cases()) {
        InputParser parser;
        std::vector<KeyEvent> got;
        for (char b : c.bytes) {
            // Each byte is its own feed, so escape sequences, UTF-8 characters and paste markers
            // are held across calls; in the last case the second Esc settles the first as a plain
            // Esc.
            for (const auto& e : parser.feed(std::string_view(&b, 1))) got.push_back(e);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(InputParserTest, TimeoutResolvesWhatIsWaiting) {
    struct TimeoutCase {
        const char* name;
        std::string bytes;
        std::vector<KeyEvent> before;
        std::vector<KeyEvent> after;
    };
    // On timeout "\x1b[" and "\x1bO" count as Alt with the typed character, while a sequence cut
    // before its final byte and a cut UTF-8 character are dropped.
    const std::vector<TimeoutCase> timeout_cases = {
        {"lone Esc", "\x1b", {}, {key(KeyCodeKind::Esc)}},
        {"Alt+[ typed", "\x1b[", {}, {ch('[', ALT)}},
        {"Alt+O typed", "\x1bO", {}, {ch('O', SHIFT | ALT)}},
        {"cut sequence dropped", "\x1b[1;3", {}, {}},
        {"cut UTF-8 dropped", "a\xc3", {ch('a')}, {}},
        {"nothing waiting", "q", {ch('q')}, {}},
    };
    for (const auto& c : timeout_cases) {
        InputParser parser;
        EXPECT_EQ(parser.feed(c.bytes), c.before) << c.name;
        EXPECT_EQ(parser.timeout(), c.after) << c.name;
        EXPECT_FALSE(parser.pending()) << c.name;
        // The parser is clean afterwards.
        EXPECT_EQ(parser.feed("x"), std::vector<KeyEvent>{ch('x')}) << c.name;
    }
}

TEST(InputParserTest, EscWaitsForMoreBytes) {
    InputParser parser;
    EXPECT_TRUE(parser.feed("\x1b").empty());
    EXPECT_TRUE(parser.pending());
    // Still no final byte, so no key yet and the bytes stay held.
    EXPECT_EQ(parser.feed("[1;3"), std::vector<KeyEvent>{});
    EXPECT_EQ(parser.feed("A"), std::vector<KeyEvent>{key(KeyCodeKind::Up, ALT)});
}

TEST(InputParserTest, PasteSpanningFeedsIsIgnoredUntilItsEnd) {
    InputParser parser;
    EXPECT_TRUE(parser.feed("\x1b[200~hello").empty());
    EXPECT_FALSE(parser.pending());           // no Esc timer inside a paste
    EXPECT_TRUE(parser.timeout().empty());    // a pause does not end the paste
    // 'q' inside the paste is dropped, and "\x1b[20" is kept as the start of a possible end
    // marker.
    EXPECT_TRUE(parser.feed("q\x1b[20").empty());
    // "1~" completes "\x1b[201~" across the two feeds, which ends the paste without a key.
    EXPECT_TRUE(parser.feed("1~").empty());
    EXPECT_EQ(parser.feed("q"), std::vector<KeyEvent>{ch('q')});
}

TEST(KeyEventTest, ReadableForm) {
    // Modifiers are written before the key name, Ctrl ahead of Alt, and characters as Char('...').
    EXPECT_EQ(to_string(key(KeyCodeKind::Up, CTRL | ALT)), "Ctrl+Alt+Up");
    EXPECT_EQ(to_string(ch(U'é')), "Char('é')");
    EXPECT_EQ(to_string(fn(5, SHIFT)), "Shift+F5");
}

}  // namespace
}  // namespace quorvane::term
