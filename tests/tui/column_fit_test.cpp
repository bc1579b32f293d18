// Column widths from content: whole values first, the usual shares where
// there is room, cuts only as a last resort; and cutting text with "…".
#include "column_fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "fit_text.h"
#include "term/width.h"

namespace quorvane::tui {
namespace {

uint16_t total(const std::vector<uint16_t>& widths) {
    uint16_t sum = 0;
    for (uint16_t w : widths) sum = static_cast<uint16_t>(sum + w);
    return sum;
}

TEST(ColumnFitTest, WidthsFromContentAndShares) {
    struct Case {
        const char* name;
        std::vector<ColumnNeed> columns;
        uint16_t inner_width;
        std::optional<std::vector<uint16_t>> widths;
    };
    const Case cases[] = {
        // 100 cells less 2 gaps: 98; shares 30/30/40 give 29, 29, 39 (rounded
        // down, like a percentage layout), all above the content.
        {"room: the shares as a percentage layout", {{4, 30}, {5, 30}, {6, 40}}, 100,
         std::vector<uint16_t>{29, 29, 39}},
        // 20 cells less 2 gaps: 18; shares give 5, 5, 7 but the first needs 10.
        // The overflow of 4 comes from the columns with most room to spare.
        {"a long value takes room from the others", {{10, 30}, {2, 30}, {3, 40}}, 20,
         std::vector<uint16_t>{10, 3, 5}},
        {"exactly the content", {{10, 30}, {2, 30}, {6, 40}}, 20, std::vector<uint16_t>{10, 2, 6}},
        {"one cell short: nothing fits", {{10, 30}, {3, 30}, {6, 40}}, 20, std::nullopt},
        {"no width at all", {{1, 50}, {1, 50}}, 0, std::nullopt},
        {"empty columns still fit", {{0, 50}, {0, 50}}, 1, std::vector<uint16_t>{0, 0}},
    };
    for (const Case& c : cases) {
        const auto widths = fit_columns(c.columns, c.inner_width, 1);
        EXPECT_EQ(widths, c.widths) << c.name;
        if (widths) {
            EXPECT_LE(total(*widths), space_for_columns(c.inner_width, c.columns.size(), 1)) << c.name;
            for (size_t i = 0; i < widths->size(); ++i) EXPECT_GE((*widths)[i], c.columns[i].content) << c.name;
        }
    }
}

TEST(ColumnFitTest, SqueezeCutsTheWidestFirstAndFillsTheSpace) {
    // 12 cells less 2 gaps: 10 for content of 12: the 8-wide column gives 2.
    EXPECT_EQ(squeeze_columns({{8, 50}, {2, 25}, {2, 25}}, 12, 1), (std::vector<uint16_t>{6, 2, 2}));
    // Two equally wide columns take turns.
    EXPECT_EQ(squeeze_columns({{6, 50}, {6, 50}}, 9, 1), (std::vector<uint16_t>{4, 4}));
    // Narrower than the gaps: everything down to nothing, no wrap-around.
    EXPECT_EQ(squeeze_columns({{3, 50}, {3, 50}, {3, 50}}, 1, 1), (std::vector<uint16_t>{0, 0, 0}));
}

TEST(FitTextTest, CutsWithAnEllipsisWithinTheWidth) {
    struct Case {
        std::string text;
        size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"Connected", 9, "Connected"},
        {"Connected", 8, "Connect…"},
        {"Connected", 1, "…"},
        {"Connected", 0, ""},
        {"", 0, ""},
        // A wide character that would straddle the last free cell is left out.
        {"ab中文", 5, "ab中…"},
        {"ab中文", 4, "ab…"},
        {"Buy TSLA ×1 @ 248.40 → ok", 12, "Buy TSLA ×1…"},
    };
    for (const Case& c : cases) {
        const std::string fitted = fit_with_ellipsis(c.text, c.width);
        EXPECT_EQ(fitted, c.expected) << c.text << " in " << c.width;
        EXPECT_LE(term::display_width(fitted), c.width) << c.text;
    }
}

// The width is counted without formatting in the common case; it must
// always match the text the tables show.
TEST(FitTextTest, FixedWidthMatchesTheFormattedText) {
    std::vector<double> values = {0.0,    -0.0,    0.004,     -0.004,  0.005,   0.05,    0.95,     0.99,
                                  0.994,  0.995,   0.996,     9.95,    9.994,   9.995,   9.996,    9.9999,
                                  99.99,  99.995,  999.96,    410.5,   1234567.5, -8150.25, 1543209862.5,
                                  1e14,   9.99e14, 999999999999999.9, 1e15, 1e300, -1e300, 4.9e-324,
                                  std::nan(""), INFINITY, -INFINITY};
    for (int i = -20000; i <= 20000; ++i) values.push_back(i * 0.0005);
    for (int i = 1; i < 16; ++i) values.push_back(std::pow(10.0, i) - 0.05);
    for (double value : values) {
        EXPECT_EQ(fixed_text_width(value, 1), fmt::format("{:.1f}", value).size()) << value;
        EXPECT_EQ(fixed_text_width(value, 2), fmt::format("{:.2f}", value).size()) << value;
    }
}

}  // namespace
}  // namespace quorvane::tui
