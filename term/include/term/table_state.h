// TableState: what a table remembers between frames, the selected row and
// the first visible row. Keep it in the application's state, not in the
// table (which is rebuilt every frame), so the selection survives redraws.
// Drawing the table updates `offset` so that the selected row is visible.
#pragma once

#include <cstddef>
#include <optional>

namespace quorvane::term {

struct TableState {
    std::optional<size_t> selected;
    size_t offset = 0;

    void select(std::optional<size_t> index) {
        selected = index;
        if (!index) offset = 0;
    }
    TableState with_selected(std::optional<size_t> index) const {
        TableState s = *this;
        s.select(index);
        return s;
    }

    bool operator==(const TableState&) const = default;
};

}  // namespace quorvane::term
