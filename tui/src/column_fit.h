// Table column widths from what the cells hold: every column gets at least
// its widest cell (header included), wide screens keep the columns' usual
// shares of the width, and a screen too narrow for every value cuts the
// widest columns as a last resort.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::tui {

struct ColumnNeed {
    uint16_t content = 0;  // cells of the widest value, header included
    uint16_t share = 0;    // percent of the width the column takes when there is room
};

// Cells left for the columns once the blank between neighbours is taken.
uint16_t space_for_columns(uint16_t inner_width, size_t columns, uint16_t spacing);

// Widths in cells when every column's content fits in `inner_width`, else
// nothing. Each column gets the larger of its content and its share of the
// space (the share as a percentage layout would give it, so a screen with
// room looks the same as with fixed shares); where that overflows, the
// columns with the most room beyond their content give it back first.
std::optional<std::vector<uint16_t>> fit_columns(const std::vector<ColumnNeed>& columns, uint16_t inner_width,
                                                 uint16_t spacing);

// The last resort when even the shortest layout does not fit: widths that
// fill the space, cut one cell at a time from the widest column.
std::vector<uint16_t> squeeze_columns(const std::vector<ColumnNeed>& columns, uint16_t inner_width,
                                      uint16_t spacing);

}  // namespace quorvane::tui
