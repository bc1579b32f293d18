#include <gtest/gtest.h>

#include <fmt/format.h>

#include "term/table.h"

namespace quorvane::term {
namespace {

// A table fed by a row source draws the same screen as one given every row,
// and builds only the rows in view.
TEST(TableRowSourceTest, BuildsOnlyVisibleRowsAndScrollsLikeAListOfRows) {
    std::vector<Row> all;
    for (int i = 0; i < 1000; ++i) all.emplace_back(std::vector<Line>{Line(fmt::format("row{}", i))});
    std::vector<size_t> built;
    const Table eager = Table(all, {100});
    const Table lazy = Table({}, {100}).with_row_source(all.size(), [&](size_t index) {
        built.push_back(index);
        return all[index];
    });

    Buffer eager_buf(Rect{0, 0, 10, 4});
    Buffer lazy_buf(Rect{0, 0, 10, 4});
    TableState eager_state;
    eager_state.selected = 500;
    TableState lazy_state = eager_state;
    eager.render(eager_buf.area(), eager_buf, eager_state);
    lazy.render(lazy_buf.area(), lazy_buf, lazy_state);

    EXPECT_EQ(lazy_buf, eager_buf);
    EXPECT_EQ(lazy_state, eager_state);
    EXPECT_EQ(lazy_buf.lines(), (std::vector<std::string>{"row497    ", "row498    ", "row499    ", "row500    "}));
    EXPECT_EQ(built, (std::vector<size_t>{497, 498, 499, 500}));
}

}  // namespace
}  // namespace quorvane::term
