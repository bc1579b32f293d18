/*
 * Computes table column widths in three ways. space_for_columns takes out the gaps between
 * columns. fit_columns grows each column to its percentage share and then trims the overflow from
 * the roomiest columns. squeeze_columns, used when the contents alone exceed the space, shrinks
 * the widest column one cell at a time.
 */
#include "column_fit.h"

#include <algorithm>

namespace quorvane::tui {

uint16_t space_for_columns(uint16_t inner_width, size_t columns, uint16_t spacing) {
    if (columns == 0) return inner_width;
    // With 4 columns and spacing 1, the three gaps take 3 cells; a width of 2 then leaves max(0,
    // -1) = 0.
    const long gaps = long{spacing} * long(columns - 1);
    return static_cast<uint16_t>(std::max(0L, long{inner_width} - gaps));
}

std::optional<std::vector<uint16_t>> fit_columns(const std::vector<ColumnNeed>& columns, uint16_t inner_width,
                                                 uint16_t spacing) {
    const long space = space_for_columns(inner_width, columns.size(), spacing);
    long needed = 0;
    for (const ColumnNeed& c : columns) needed += c.content;
    if (needed > space) return std::nullopt;

    std::vector<uint16_t> widths;
    long total = 0;
    for (const ColumnNeed& c : columns) {
        // The share is a percent of the space after the gaps, rounded down: 30 percent of 77 cells
        // is 23.
        const long shared = long{c.share} * space / 100;
        widths.push_back(static_cast<uint16_t>(std::max<long>(c.content, shared)));
        total += widths.back();
    }
    // Hand back the overflow one cell at a time from the column with the
    // most room beyond its content (the leftmost on a tie).
    for (long excess = total - space; excess > 0; --excess) {
        size_t roomiest = 0;
        long most = -1;
        for (size_t i = 0; i < columns.size(); ++i) {
            const long room = long{widths[i]} - columns[i].content;
            if (room > most) {
                most = room;
                roomiest = i;
            }
        }
        // Because needed <= space, the widths always cover the contents by at least the excess
        // left. So the chosen column's room is at least 1 and its width never underflows.
        --widths[roomiest];  // content fits, so some column has room
    }
    return widths;
}

std::vector<uint16_t> squeeze_columns(const std::vector<ColumnNeed>& columns, uint16_t inner_width,
                                      uint16_t spacing) {
    const long space = space_for_columns(inner_width, columns.size(), spacing);
    std::vector<uint16_t> widths;
    long total = 0;
    for (const ColumnNeed& c : columns) {
        widths.push_back(c.content);
        total += c.content;
    }
    for (; total > space; --total) {
        auto widest = std::max_element(widths.begin(), widths.end());
        // The loop stops once every width is zero, so total may stay above space when there is no
        // cell left to take.
        if (*widest == 0) break;
        --*widest;
    }
    return widths;
}

}  // namespace quorvane::tui
