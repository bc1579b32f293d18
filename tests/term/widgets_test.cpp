// Widgets drawn into an in-memory buffer and compared with the expected
// screen: text row by row, then styles at the cells that carry them.
#include <gtest/gtest.h>

#include "term/block.h"
#include "term/clear.h"
#include "term/paragraph.h"
#include "term/table.h"

namespace quorvane::term {
namespace {

// These are the shared styles. HEADER and HIGHLIGHT go into the TableTest fixture, and the blue
// background of HIGHLIGHT is what the scroll test checks cell by cell.
const Style CYAN{.fg = Color::Cyan};
const Style RED{.fg = Color::Red};
const Style GREEN{.fg = Color::Green};
const Style HEADER{.fg = Color::Yellow, .bold = true};
const Style HIGHLIGHT{.fg = Color::White, .bg = Color::Blue, .bold = true};

// The buffer's area starts at the origin, so each cell's buffer position is its place in the
// expected lines. The auto parameter accepts any widget with render(Rect, Buffer&), tables
// included.
Buffer render(const auto& widget, uint16_t width, uint16_t height) {
    Buffer buf(Rect{0, 0, width, height});
    widget.render(buf.area(), buf);
    return buf;
}

TEST(BlockTest, BordersAndTitleOnTopBorder) {
    const Block block = Block::bordered()
                            .with_border_style(CYAN)
                            .with_title(Line({Span(" T ", Style{.fg = Color::White, .bold = true})}));
    Buffer expected = Buffer::with_lines({
        "┌ T ─────┐",
        "│        │",
        "└────────┘",
    });
    // The styles are stacked in order, and later calls override the foreground on the cells they
    // cover. The whole 10×3 frame is cyan first. The inner row then goes back to the default
    // foreground. Last, the three title cells " T " at x 1–3 become white and bold.
    expected.set_style(Rect{0, 0, 10, 3}, CYAN);
    expected.set_style(Rect{1, 1, 8, 1}, Style{.fg = Color::Reset});
    expected.set_style(Rect{1, 0, 3, 1}, Style{.fg = Color::White, .bold = true});
    EXPECT_EQ(render(block, 10, 3), expected);
    // Each border takes one cell from each side, so a 10×3 area leaves 8×1 starting at (1,1).
    EXPECT_EQ(block.inner(Rect{0, 0, 10, 3}), (Rect{1, 1, 8, 1}));
}

TEST(BlockTest, LongTitleStopsBeforeTheCorner) {
    const Block block = Block::bordered().with_title("abcdefgh");
    // A 6-wide box has only 4 cells between its corners for the title, so "abcdefgh" shows as
    // "abcd" and the corner ┐ stays.
    EXPECT_EQ(render(block, 6, 2), Buffer::with_lines({"┌abcd┐", "└────┘"}));
}

TEST(BlockTest, TinyAreasDoNotBreak) {
    const Block block = Block::bordered().with_title("x");
    // A 1×1 area shows only the bottom-right corner, and the title gets no cell at all. Its inner
    // area is empty rather than negative.
    EXPECT_EQ(render(block, 1, 1), Buffer::with_lines({"┘"}));
    EXPECT_TRUE(block.inner(Rect{0, 0, 1, 1}).is_empty());
    Buffer buf(Rect{0, 0, 3, 3});
    // This area spans (2,2) to (7,7) over a 3×3 buffer. Only cell (2,2) is inside, so only the
    // top-left corner lands, and everything else is dropped.
    block.render(Rect{2, 2, 5, 5}, buf);  // mostly outside: clipped
    EXPECT_EQ(buf, Buffer::with_lines({"   ", "   ", "  ┌"}));
}

TEST(ParagraphTest, LinesAreTruncatedAndKeepSpanStyles) {
    // Four lines go into three rows of five cells. Each line is cut at five cells, and the fourth
    // line has no row. The spans keep their own styles: "ab" is red at x 0–1 and "cde" is green at
    // x 2–4.
    const Paragraph p({Line("hello world"), Line({Span("ab", RED), Span("cdefg", GREEN)}), Line("x"),
                       Line("not drawn: no room")});
    Buffer expected = Buffer::with_lines({"hello", "abcde", "x    "});
    expected.set_style(Rect{0, 1, 2, 1}, RED);
    expected.set_style(Rect{2, 1, 3, 1}, GREEN);
    EXPECT_EQ(render(p, 5, 3), expected);
}

TEST(ParagraphTest, AlignmentAndBlock) {
    // Inside the 7×5 border the text area is 5×3. Right-aligned "ab" starts at 5−2=3. Centered
    // "ab" starts at (5−2)/2=1, rounded down. Right-aligned "abcdefgh" is longer than 5, so it
    // keeps its start "abcde", not its end.
    const Paragraph p = Paragraph({Line("ab").aligned(Alignment::Right), Line("ab").aligned(Alignment::Center),
                                   Line("abcdefgh").aligned(Alignment::Right)})
                            .with_block(Block::bordered());
    EXPECT_EQ(render(p, 7, 5), Buffer::with_lines({
                                   "┌─────┐",
                                   "│   ab│",
                                   "│ ab  │",
                                   "│abcde│",
                                   "└─────┘",
                               }));
}

TEST(ParagraphTest, DrawingOverARowKeepsWhatItDoesNotCover) {
    // Left text and a right-aligned version drawn into the same row.
    Buffer buf(Rect{0, 0, 12, 1});
    Paragraph(Line("help", Style{.fg = Color::Gray})).render(buf.area(), buf);
    // This paragraph covers the whole row but writes only its three text cells, at 12−3=9 through
    // 11. "help", its gray style and the blanks at 4–8 survive, so a paragraph does not wipe its
    // area.
    Paragraph(Line("v1 ", Style{.fg = Color::DarkGray}).aligned(Alignment::Right)).render(buf.area(), buf);
    Buffer expected = Buffer::with_lines({"help     v1 "});
    expected.set_style(Rect{0, 0, 4, 1}, Style{.fg = Color::Gray});
    expected.set_style(Rect{9, 0, 3, 1}, Style{.fg = Color::DarkGray});
    EXPECT_EQ(buf, expected);
}

TEST(ParagraphTest, WideCharactersAreCutWhole) {
    const Paragraph p({Line("中文字"), Line("a中")});
    // Each of these characters takes two cells. "中文字" needs 6 cells in a width of 5: two
    // characters fill 4 cells, the third would need cells 4–5 and is dropped, and cell 4 stays
    // blank. "a中" takes 3 cells, leaving two blanks.
    EXPECT_EQ(render(p, 5, 2), Buffer::with_lines({"中文 ", "a中  "}));
    // The cut at an odd width leaves a blank instead of half a character.
    EXPECT_EQ(render(Paragraph(Line("a中文")), 4, 1), Buffer::with_lines({"a中 "}));
}

class TableTest : public ::testing::Test {
protected:
    static Table table(size_t rows) {
        std::vector<Row> data;
        for (size_t i = 0; i < rows; ++i) data.push_back(Row({Line("r" + std::to_string(i))}));
        // The rows are named r0, r1, … in one column at 100 percent. This lets the scroll tests
        // read the offset straight from the first visible name.
        return Table(data, {100}).with_header(Row({Line("head")}, HEADER)).with_highlight_style(HIGHLIGHT);
    }

    // Draws a 5-row area (header + 4 visible rows) and returns the first
    // column of the visible data rows plus the state after drawing.
    static std::vector<std::string> visible(const Table& t, TableState& state) {
        Buffer buf(Rect{0, 0, 4, 5});
        t.render(buf.area(), buf, state);
        auto lines = buf.lines();
        // This drops the header line. The four remaining entries are row names padded to the
        // 4-cell width, for example "r3  ".
        return std::vector<std::string>(lines.begin() + 1, lines.end());
    }
};

TEST_F(TableTest, ColumnsByPercentWithSpacingHeaderAndRowStyles) {
    // The table is 21 cells wide with one blank gap, leaving 20 cells split 50/50. The first
    // column is cells 0–9 and the second starts at 11. "VERYLONGSYMBOL" is cut to its first 10
    // cells.
    const Table t = Table({Row({Line("AAPL"), Line("10", GREEN)}),
                           Row({Line("VERYLONGSYMBOL"), Line("-5", RED)}, Style{.bg = Color::Black})},
                          {50, 50})
                        .with_header(Row({Line("Name"), Line("Qty")}, HEADER));
    Buffer expected = Buffer::with_lines({
        "Name       Qty       ",
        "AAPL       10        ",
        "VERYLONGSY -5        ",
    });
    expected.set_style(Rect{0, 0, 21, 1}, HEADER);
    expected.set_style(Rect{11, 1, 2, 1}, GREEN);
    // The row style covers all 21 cells, the gap included. RED is applied after it, on just the
    // two cells of "-5".
    expected.set_style(Rect{0, 2, 21, 1}, Style{.bg = Color::Black});
    expected.set_style(Rect{11, 2, 2, 1}, RED);
    EXPECT_EQ(render(t, 21, 3), expected);
}

TEST_F(TableTest, ExactColumnLengthsWinOverPercentagesAndClipAtTheEdge) {
    // Lengths 3, 5 and 6 with one blank between: the last column has only
    // four cells left and is cut there, never past the edge.
    const Table t = Table({Row({Line("ABCD"), Line("12345"), Line("tail-xyz")})}, {10, 10, 80})
                        .with_column_lengths({3, 5, 6});
    // "ABCD" is cut to its length of 3, giving "ABC". "12345" fills its 5 cells exactly. The
    // percentages 10/10/80 play no part.
    EXPECT_EQ(render(t, 14, 1).lines(), std::vector<std::string>{"ABC 12345 tail"});
}

TEST_F(TableTest, HighlightIsPatchedOverTheSelectedRow) {
    const Table t = Table({Row({Line("a", RED)}), Row({Line("b", RED)})}, {100}).with_highlight_style(
        Style{.bg = Color::Blue, .bold = true});
    TableState state;
    state.select(1);
    Buffer buf(Rect{0, 0, 3, 2});
    t.render(buf.area(), buf, state);

    Buffer expected = Buffer::with_lines({"a  ", "b  "});
    expected.set_style(Rect{0, 0, 1, 2}, RED);
    // The highlight covers all three cells of the selected row even though its text is one cell
    // wide. It only sets the background and bold, so "b" is expected to keep its red foreground
    // under it.
    expected.set_style(Rect{0, 1, 3, 1}, Style{.bg = Color::Blue, .bold = true});
    EXPECT_EQ(buf, expected);
}

TEST_F(TableTest, SelectionStaysVisible) {
    struct Case {
        const char* name;
        size_t rows;
        std::optional<size_t> selected;
        size_t offset_before;
        size_t offset_after;
        std::optional<size_t> selected_after;
    };
    // The view holds four rows. Selecting 6 from offset 0 gives offset 6−4+1=3, so r6 is last.
    // Selecting 1 from offset 5 gives offset 1. Selecting 25 of 10 rows clamps the selection to 9,
    // giving offset 9−3=6. Offset 8 with no selection becomes 10−4=6, so all four lines stay full.
    // With 3 or 0 rows the offset is 0.
    const std::vector<Case> cases = {
        {"selected in view: no scroll", 10, 2, 0, 0, 2},
        {"selected below view scrolls down to show it last", 10, 6, 0, 3, 6},
        {"selected above view scrolls up to show it first", 10, 1, 5, 1, 1},
        {"last row", 10, 9, 0, 6, 9},
        {"selection past the end goes to the last row", 10, 25, 0, 6, 9},
        {"offset past the end pulled back to fill the view", 10, std::nullopt, 8, 6, std::nullopt},
        {"fewer rows than the view", 3, 2, 2, 0, 2},
        {"no rows", 0, std::nullopt, 4, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        TableState state;
        // The fields are set directly instead of through select(), so the render itself must
        // correct them.
        state.selected = c.selected;
        state.offset = c.offset_before;
        const auto rows = visible(table(c.rows), state);
        EXPECT_EQ(state.offset, c.offset_after) << c.name;
        EXPECT_EQ(state.selected, c.selected_after) << c.name;
        // With no rows the first visible line is blank, and there is no name to compare.
        if (c.rows > 0) {
            EXPECT_EQ(rows[0], "r" + std::to_string(c.offset_after) + "  ") << c.name;
        }
    }
}

TEST_F(TableTest, HighlightFollowsTheScrolledRow) {
    TableState state;
    state.select(6);
    Buffer buf(Rect{0, 0, 4, 5});
    table(10).render(buf.area(), buf, state);
    // Rows r3..r6 visible; r6 on the last line carries the highlight.
    EXPECT_EQ(buf.lines()[4], "r6  ");
    EXPECT_EQ(buf.at(0, 4).bg, Color::Blue);
    // The highlight reaches from cell 0 to the last cell, 3. The row above it, r5, keeps the
    // default background, and the header keeps its yellow.
    EXPECT_EQ(buf.at(3, 4).bg, Color::Blue);
    EXPECT_EQ(buf.at(0, 3).bg, Color::Reset);
    EXPECT_EQ(buf.at(0, 0).fg, Color::Yellow);
}

TEST_F(TableTest, InsideABlock) {
    const Table t = Table({Row({Line("x"), Line("y")})}, {50, 50}).with_block(Block::bordered().with_title("T"));
    // The border leaves 5 inner cells, and 1 goes to the gap. The other 4 split as 2 and 2, so "x"
    // sits at inner cell 0 and "y" at inner cell 3.
    EXPECT_EQ(render(t, 7, 3), Buffer::with_lines({"┌T────┐", "│x  y │", "└─────┘"}));
}

TEST(ClearTest, PopupClearsWhatIsUnderneath) {
    Buffer buf(Rect{0, 0, 10, 4});
    for (uint16_t y = 0; y < 4; ++y) buf.set_string(0, y, "xxxxxxxxxx", Style{.fg = Color::Red, .bg = Color::Green});
    const Rect popup{1, 0, 6, 4};
    // Clear resets the popup cells before the paragraph draws. Without it, the inner cells the
    // paragraph leaves blank would still show red "x" on green.
    Clear{}.render(popup, buf);
    Paragraph(Line("hi")).with_block(Block::bordered()).render(popup, buf);

    Buffer expected = Buffer::with_lines({
        "x┌────┐xxx",
        "x│hi  │xxx",
        "x│    │xxx",
        "x└────┘xxx",
    });
    expected.set_style(Rect{0, 0, 10, 4}, Style{.fg = Color::Red, .bg = Color::Green});
    // Every popup cell gets both colours reset, the border and the blank inside alike.
    expected.set_style(popup, Style{.fg = Color::Reset, .bg = Color::Reset});
    EXPECT_EQ(buf, expected);

    // Only cells 8 and 9 of row 3 lie inside the 10×4 buffer, so just those turn blank.
    Clear{}.render(Rect{8, 3, 50, 50}, buf);  // clipped to the buffer
    EXPECT_EQ(buf.lines()[3], "x└────┘x  ");
}

}  // namespace
}  // namespace quorvane::term
