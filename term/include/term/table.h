// Table: a header row and data rows of cells, laid out in columns whose
// widths are percentages of the inner width (after one blank column between
// neighbours) or exact lengths chosen by the caller, each row one line high. The selected row (TableState) gets
// the highlight style patched over it after its cells are drawn, and the
// table scrolls so that row stays in view.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "term/block.h"
#include "term/buffer.h"
#include "term/table_state.h"
#include "term/text.h"

namespace quorvane::term {

struct Row {
    std::vector<Line> cells;
    // Patched over the whole row before the cells are drawn.
    Style style;

    Row() = default;
    Row(std::vector<Line> c, Style s = {}) : cells(std::move(c)), style(s) {}
    Row with_style(Style s) const { Row r = *this; r.style = s; return r; }
};

struct Table {
    std::vector<Row> rows;
    std::optional<Row> header;
    // Column widths in percent of the space left after the column spacing.
    std::vector<uint16_t> widths;
    // Column widths in cells; when not empty, used instead of `widths`.
    std::vector<uint16_t> lengths;
    uint16_t column_spacing = 1;
    std::optional<Block> block;
    Style style;
    Style highlight_style;

    Table() = default;
    Table(std::vector<Row> r, std::vector<uint16_t> w) : rows(std::move(r)), widths(std::move(w)) {}

    Table with_header(Row h) const { Table t = *this; t.header = std::move(h); return t; }
    Table with_block(Block b) const { Table t = *this; t.block = std::move(b); return t; }
    Table with_column_lengths(std::vector<uint16_t> l) const { Table t = *this; t.lengths = std::move(l); return t; }
    Table with_style(Style s) const { Table t = *this; t.style = s; return t; }
    Table with_highlight_style(Style s) const { Table t = *this; t.highlight_style = s; return t; }
    // Rows made on demand: only the rows in view are built, so a long list
    // costs no more to draw than a short one. Replaces `rows`.
    Table with_row_source(size_t count, std::function<Row(size_t)> source) const {
        Table t = *this;
        t.rows.clear();
        t.row_count = count;
        t.row_source = std::move(source);
        return t;
    }

    size_t row_count = 0;                     // with row_source only
    std::function<Row(size_t)> row_source;

    // Draws the table and updates `state`: a selection past the last row is
    // pulled back to the last row, and `offset` moves so the selected row is
    // visible and no rows are hidden above a half-empty view.
    void render(const Rect& area, Buffer& buf, TableState& state) const;
    // Without a selection.
    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace quorvane::term
