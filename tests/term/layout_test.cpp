// Layout splitting, shown as letters: chunk 0 fills its cells with 'a',
// chunk 1 with 'b', and so on; unused cells stay blank.
#include <gtest/gtest.h>

#include "term/buffer.h"
#include "term/layout.h"

namespace quorvane::term {
namespace {

using C = Constraint;

// Checks Layout splitting a rectangle by Length, Percentage and Min constraints with an optional
// margin. letters() splits a one-row strip horizontally, marks each chunk with its letter and
// returns that row, so each case reads as a string; it also expects one chunk per constraint, even
// for chunks left with no room.
std::string letters(uint16_t width, const std::vector<Constraint>& constraints, uint16_t margin = 0) {
    // The buffer has `margin` blank rows above and below, so the row at y=margin is the one inside
    // the margin.
    Buffer buf(Rect{0, 0, width, static_cast<uint16_t>(1 + 2 * margin)});
    const auto chunks = Layout::horizontal(constraints).with_margin(margin).split(buf.area());
    EXPECT_EQ(chunks.size(), constraints.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        for (uint16_t x = chunks[i].x; x < chunks[i].right(); ++x) {
            buf.cell(x, margin)->symbol = std::string(1, static_cast<char>('a' + i));
        }
    }
    return buf.lines()[margin];
}

TEST(LayoutTest, SplitsByConstraints) {
    struct Case {
        const char* name;
        uint16_t width;
        std::vector<Constraint> constraints;
        std::string expected;
    };
    // Worked cases: 50% of 9 floors to 4 each, leaving one cell unused; two min(2) in 7 cells
    // leave 3 spare, shared as 2 and 1 with the odd cell going first, giving 4 and 3.
    const std::vector<Case> cases = {
        {"min takes what lengths leave", 10, {C::length(2), C::min(0), C::length(3)}, "aabbbbbccc"},
        {"percentages floor, rest unused", 9, {C::percentage(50), C::percentage(50)}, "aaaabbbb "},
        {"percentage then min fills", 10, {C::percentage(40), C::min(0)}, "aaaabbbbbb"},
        {"min shares spare, first gets remainder", 7, {C::min(2), C::min(2)}, "aaaabbb"},
        {"min keeps its minimum", 6, {C::length(1), C::min(3), C::length(1)}, "abbbbc"},
        {"overflow clips later chunks", 10, {C::length(4), C::length(4), C::length(4)}, "aaaabbbbcc"},
        {"min cut at the edge", 6, {C::length(3), C::min(5)}, "aaabbb"},
        {"chunk past the edge is empty", 4, {C::length(4), C::length(2), C::min(0)}, "aaaa"},
        {"zero width", 0, {C::length(3), C::min(1)}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters(c.width, c.constraints), c.expected) << c.name;
    }
}

TEST(LayoutTest, MarginShrinksTheAreaOnEverySide) {
    EXPECT_EQ(letters(10, {C::length(3), C::min(0)}, 1), " aaabbbbb ");
    const auto chunks = Layout::vertical({C::min(0)}).with_margin(1).split(Rect{2, 3, 10, 5});
    // A margin of 1 moves x and y in by one and takes two from width and height: {2,3,10,5}
    // becomes {3,4,8,3}.
    EXPECT_EQ(chunks[0], (Rect{3, 4, 8, 3}));
}

TEST(LayoutTest, ScreenRowsTopToBottom) {
    // Header, metrics, symbol line, tables, footer on a 30-row terminal.
    const auto rows = Layout::vertical({C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)})
                          .split(Rect{0, 0, 100, 30});
    const std::vector<Rect> expected = {
        {0, 0, 100, 1}, {0, 1, 100, 4}, {0, 5, 100, 1}, {0, 6, 100, 23}, {0, 29, 100, 1}};
    EXPECT_EQ(rows, expected);

    // Too small: the tables keep their minimum and the footer is cut away.
    const auto tiny = Layout::vertical({C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)})
                          .split(Rect{0, 0, 100, 10});
    // Only rows 6 to 9 are left after the first three, so the Min chunk is cut to 4 rows and the
    // footer gets none.
    EXPECT_EQ(tiny[3], (Rect{0, 6, 100, 4}));
    EXPECT_EQ(tiny[4].height, 0);
}

}  // namespace
}  // namespace quorvane::term
