// Buffer: writing text with display widths, clipping, styles, cell equality,
// diffing.
#include <gtest/gtest.h>

#include "term/buffer.h"
#include "term/width.h"

namespace quorvane::term {
namespace {

// Checks Buffer and the width functions it relies on: set_string places text by display width,
// clips it to the buffer and to an optional maximum, and returns the position after the last cell
// written; set_style patches only the attributes it sets; cells compare by symbol and every style
// field; diff lists the cells that differ, treating the cell behind a wide character as covered
// and a buffer of another area as blank.
TEST(BufferTest, SetStringHonoursWidthsAndClips) {
    struct Case {
        const char* name;
        uint16_t x;
        std::string text;
        size_t max_width;
        std::string expected;
        uint16_t end_x;
    };
    const std::vector<Case> cases = {
        {"plain", 1, "abc", SIZE_MAX, " abc  ", 4},
        {"cut at right edge", 3, "abcdef", SIZE_MAX, "   abc", 6},
        {"cut at max width", 0, "abcdef", 2, "ab    ", 2},
        {"wide characters take two cells", 0, "中文x", SIZE_MAX, "中文x ", 5},
        {"wide character that does not fit is left out", 0, "ab中", 3, "ab    ", 2},
        {"combining mark joins previous cell", 0, "e\u0301t", SIZE_MAX, "e\u0301t    ", 2},
        {"control characters skipped", 0, "a\tb\x1b", SIZE_MAX, "ab    ", 2},
        {"invalid bytes dropped", 0, "a\xff\xc3z", SIZE_MAX, "az    ", 2},
        {"outside the area", 6, "abc", SIZE_MAX, "      ", 6},
    };
    for (const auto& c : cases) {
        Buffer buf(Rect{0, 0, 6, 1});
        // end_x is one past the last cell written: "abc" from x=1 ends at 4; when nothing fits, as
        // from x=6, it stays at the start.
        auto [end_x, end_y] = buf.set_string(c.x, 0, c.text, Style{});
        // Limited cases are written again on a reset buffer so the limited write is the one
        // checked; "ab中" with a limit of 3 leaves the wide character out whole and ends at 2.
        if (c.max_width != SIZE_MAX) {
            buf.reset();
            end_x = buf.set_string(c.x, 0, c.text, Style{}, c.max_width).first;
        }
        EXPECT_EQ(buf.lines()[0], c.expected) << c.name;
        EXPECT_EQ(end_x, c.end_x) << c.name;
        EXPECT_EQ(end_y, 0) << c.name;
    }
}

// Widths as the frame code measures them: control bytes take no cell,
// ASCII and box drawing one, CJK and emoji (beyond the 16-bit plane) two,
// combining marks none, invalid bytes none.
TEST(WidthTest, TextOfEveryKind) {
    const struct {
        std::string_view text;
        size_t width;
    } cases[] = {
        {"", 0},         {"abc 1.5", 7},   {"a\tb\x7f", 2},       {"┌──┐│", 5},
        {"株式", 4},     {"📈x", 3},       {"e\u0301", 1},         {"\xff\xfe" "a", 1},
        {"\xc2\x85", 0}, {"↑↓ — ×", 6},
    };
    // Invalid bytes and control characters add nothing, so "\xff\xfe" "a" measures 1 and
    // "a\tb\x7f" measures 2.
    for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
    EXPECT_EQ(char_width(U'─'), 1);
    // A fullwidth space counts two cells, like CJK text.
    EXPECT_EQ(char_width(U'\u3000'), 2);
    EXPECT_EQ(char_width(U'\u0300'), 0);
    EXPECT_EQ(char_width(U'\U0001F4C8'), 2);
}

TEST(CellTest, EqualOnlyWithSymbolAndStyle) {
    Cell a;
    Cell b;
    EXPECT_EQ(a, b);
    b.symbol = "x";
    EXPECT_NE(a, b);
    a.symbol = "x";
    a.bold = true;
    EXPECT_NE(a, b);
    b.bold = true;
    EXPECT_EQ(a, b);
    a.symbol = "─";
    b.symbol = "│";
    EXPECT_NE(a, b);  // same length, other bytes
    b.symbol = "─";
    // Equal symbols with only the background differing still make the cells unequal.
    b.bg = Color::Blue;
    EXPECT_NE(a, b);
}

TEST(BufferTest, StylesPatchOverExistingCells) {
    Buffer buf(Rect{0, 0, 4, 2});
    buf.set_style(Rect{0, 0, 4, 2}, Style{.bg = Color::Blue});
    // Setting text with red bold keeps the blue background laid down before it, since unset style
    // fields leave the cell's value alone.
    buf.set_string(1, 0, "ab", Style{.fg = Color::Red, .bold = true});
    buf.set_style(Rect{2, 0, 10, 10}, Style{.fg = Color::White});  // clipped to the buffer

    EXPECT_EQ(buf.at(1, 0), (Cell{"a", Color::Red, Color::Blue, true}));
    EXPECT_EQ(buf.at(2, 0), (Cell{"b", Color::White, Color::Blue, true}));
    EXPECT_EQ(buf.at(0, 1), (Cell{" ", Color::Reset, Color::Blue, false}));
    // Cell (3,1) only got style patches: the oversized Rect{2,0,10,10} still reaches the part that
    // lies inside.
    EXPECT_EQ(buf.at(3, 1).fg, Color::White);
}

TEST(BufferTest, BufferWithOffsetAreaUsesAbsoluteCoordinates) {
    // Coordinates stay absolute: this buffer spans x 5 to 7 on row 2.
    Buffer buf(Rect{5, 2, 3, 1});
    buf.set_string(4, 2, "zz", Style{});  // starts left of the area: nothing
    // 'x' lands at 6, 'y' at 7, and 'z' at 8 is past the right edge and cut.
    buf.set_string(6, 2, "xyz", Style{});
    EXPECT_EQ(buf.lines()[0], " xy");
    // Row 1 lies above the area, so no cell is returned.
    EXPECT_EQ(buf.cell(5, 1), nullptr);
}

TEST(BufferDiffTest, ReportsOnlyChangedCells) {
    Buffer before = Buffer::with_lines({"abc", "def"});
    Buffer after = Buffer::with_lines({"abc", "dXf"});
    EXPECT_TRUE(after.diff(after).empty());
    const auto updates = after.diff(before);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].x, 1);
    EXPECT_EQ(updates[0].y, 1);
    EXPECT_EQ(updates[0].cell->symbol, "X");

    Buffer restyled = before;
    // A style change alone, with the same symbol, is reported as an update.
    restyled.set_style(Rect{2, 0, 1, 1}, Style{.bold = true});
    const auto style_only = restyled.diff(before);
    ASSERT_EQ(style_only.size(), 1u);
    EXPECT_EQ(style_only[0].x, 2);
}

TEST(BufferDiffTest, WideCharacterCoversTheNextCell) {
    Buffer blank(Rect{0, 0, 4, 1});
    Buffer wide = blank;
    wide.set_string(0, 0, "中", Style{});
    // The cell behind the wide character is not sent on its own.
    auto updates = wide.diff(blank);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].cell->symbol, "中");

    // Replacing it with narrow text re-sends both cells even though the
    // second one was already a blank in the buffer.
    Buffer narrow = blank;
    narrow.set_string(0, 0, "a", Style{});
    updates = narrow.diff(wide);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].cell->symbol, "a");
    // The second cell is sent again because the terminal still shows the right half of the wide
    // glyph there.
    EXPECT_EQ(updates[1].x, 1);
    EXPECT_EQ(updates[1].cell->symbol, " ");
}

TEST(BufferDiffTest, DifferentAreaComparesAgainstBlank) {
    Buffer small(Rect{0, 0, 2, 1});
    Buffer big = Buffer::with_lines({"a  b"});
    // The smaller area is compared as blank, so only the non-blank 'a' at x=0 and 'b' at x=3 are
    // reported.
    const auto updates = big.diff(small);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].x, 3);
}

}  // namespace
}  // namespace quorvane::term
