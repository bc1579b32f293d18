// From buffer differences to terminal bytes: minimal moves and SGR changes.
#include <gtest/gtest.h>

#include "term/ansi_writer.h"

namespace quorvane::term {
namespace {

// Checks the bytes produced when the cells that differ between two buffers are encoded: cursor
// moves (absolute "row;col H", or a relative "n C" forward on the same row), SGR sequences that
// change only the attributes that differ from the cell before, and a final reset when a styled run
// ends. encode() chains Buffer::diff and encode_updates, so each case gives only two buffers and
// the expected bytes. The fixture's blank 10x3 buffer is the starting screen for the table cases.
std::string encode(const Buffer& next, const Buffer& previous) {
    std::string out;
    encode_updates(next.diff(previous), out);
    return out;
}

class AnsiWriterTest : public ::testing::Test {
protected:
    Buffer blank{Rect{0, 0, 10, 3}};
};

TEST_F(AnsiWriterTest, AnAttributeChangeAloneIsSent) {
    // Same text and colours, only reverse video differs: the cell must be re-sent.
    Buffer before = Buffer::with_lines({"ab"});
    // A copy, so text and colours match and the diff holds just cell (1,0), reached as "\x1b[1;2H"
    // because escape positions are one-based.
    Buffer after = before;
    after.set_style(Rect{1, 0, 1, 1}, Style{.reverse = true});
    EXPECT_EQ(encode(after, before), "\x1b[1;2H\x1b[7mb\x1b[0m");
}

TEST_F(AnsiWriterTest, NothingChangedWritesZeroBytes) {
    Buffer screen = Buffer::with_lines({"abc", "def"});
    screen.set_style(Rect{0, 0, 3, 1}, Style{.fg = Color::Red});
    // Even a styled screen diffed against itself gives no updates, so no move and no trailing
    // reset are written.
    EXPECT_EQ(encode(screen, screen), "");
}

TEST_F(AnsiWriterTest, MinimalBytes) {
    struct Case {
        const char* name;
        std::function<void(Buffer&)> change;
        std::string expected;
    };
    // set_string takes zero-based x and y while escapes are one-based "row;col", so x=3, y=1
    // becomes "\x1b[2;4H". Colours use SGR numbers: DarkGray 90 and Gray 37 as foreground, White
    // 107 and LightCyan 106 as background. The wide character advances the cursor two columns, so
    // 'x' follows with no move.
    const std::vector<Case> cases = {
        {"one cell: one move and the character", [](Buffer& b) { b.set_string(3, 1, "x", {}); },
         "\x1b[2;4Hx"},
        {"adjacent cells: no move between them", [](Buffer& b) { b.set_string(0, 0, "ab", {}); },
         "\x1b[1;1Hab"},
        {"short gap on the row: relative move",
         [](Buffer& b) {
             // After 'a' the cursor sits at x=1; 'b' at x=3 is two cells on, sent as "\x1b[2C"
             // rather than a full position.
             b.set_string(0, 0, "a", {});
             b.set_string(3, 0, "b", {});
         },
         "\x1b[1;1Ha\x1b[2Cb"},
        {"far gap and next row: absolute moves",
         [](Buffer& b) {
             // Here the gap before 'b' is eight cells and 'c' is on the next row; both are sent as
             // absolute positions.
             b.set_string(0, 0, "a", {});
             b.set_string(9, 0, "b", {});
             b.set_string(0, 1, "c", {});
         },
         "\x1b[1;1Ha\x1b[1;10Hb\x1b[2;1Hc"},
        {"colour and bold set once for a run, reset at the end",
         [](Buffer& b) { b.set_string(0, 0, "ab", Style{.fg = Color::Red, .bold = true}); },
         "\x1b[1;1H\x1b[1;31mab\x1b[0m"},
        {"only what changes between cells",
         [](Buffer& b) {
             // Bold, red (31) and blue background (44) go on together; the next cell sends only
             // bold off (22) and green (32), keeping the background; the plain third cell resets
             // fg and bg one by one (39;49). Since the run ends plain, no "\x1b[0m" follows.
             b.set_string(0, 0, "a", Style{.fg = Color::Red, .bg = Color::Blue, .bold = true});
             b.set_string(1, 0, "b", Style{.fg = Color::Green, .bg = Color::Blue});
             b.set_string(2, 0, "c", {});
         },
         "\x1b[1;1H\x1b[1;31;44ma\x1b[22;32mb\x1b[39;49mc"},
        {"bright colours", [](Buffer& b) { b.set_string(0, 0, "a", Style{.fg = Color::DarkGray, .bg = Color::White}); },
         "\x1b[1;1H\x1b[90;107ma\x1b[0m"},
        {"gray and light colours",
         [](Buffer& b) { b.set_string(0, 0, "a", Style{.fg = Color::Gray, .bg = Color::LightCyan}); },
         "\x1b[1;1H\x1b[37;106ma\x1b[0m"},
        {"reverse and underline on, then off again where a plain cell follows",
         [](Buffer& b) {
             // Bold and reverse on (1;7); the next cell turns bold off (22), underline on (4) and
             // reverse off (27); the plain cell turns underline off (24).
             b.set_string(0, 0, "a", Style{.bold = true, .reverse = true});
             b.set_string(1, 0, "b", Style{.underline = true});
             b.set_string(2, 0, "c", {});
         },
         "\x1b[1;1H\x1b[1;7ma\x1b[22;4;27mb\x1b[24mc"},
        {"reverse alone is reset at the end",
         [](Buffer& b) { b.set_string(0, 0, "a", Style{.reverse = true}); }, "\x1b[1;1H\x1b[7ma\x1b[0m"},
        {"wide character: cursor skips its second cell",
         [](Buffer& b) { b.set_string(0, 2, "中x", {}); }, "\x1b[3;1H中x"},
    };
    for (const auto& c : cases) {
        // A copy of the blank screen, so the diff covers only what the case writes.
        Buffer next = blank;
        c.change(next);
        EXPECT_EQ(encode(next, blank), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::term
