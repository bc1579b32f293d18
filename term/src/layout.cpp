/*
 * Splits a rectangle, shrunk by margin on every side, into consecutive strips along direction, one
 * for each constraint. Length and Min ask for a fixed number of cells and Percentage for a share
 * of the inner size. Space left over goes to the Min strips, and each strip is then clipped so
 * that none runs past the inner end.
 */
#include "term/layout.h"

#include <algorithm>

namespace quorvane::term {

std::vector<Rect> Layout::split(const Rect& area) const {
    const Rect inner = area.inner(margin, margin);
    const bool vertical = direction == Direction::Vertical;
    const long total = vertical ? inner.height : inner.width;

    std::vector<long> sizes(constraints.size(), 0);
    long fixed = 0;
    long min_count = 0;
    for (size_t i = 0; i < constraints.size(); ++i) {
        const Constraint& c = constraints[i];
        switch (c.kind) {
            case Constraint::Kind::Length: sizes[i] = c.value; break;
            // Rounds down: 33 percent of 80 gives 26.
            case Constraint::Kind::Percentage: sizes[i] = long{c.value} * total / 100; break;
            case Constraint::Kind::Min:
                sizes[i] = c.value;
                ++min_count;
                break;
        }
        fixed += sizes[i];
    }
    // Example: total 10 with Min 2 and Min 3 leaves spare 5, share 2, extra 1, so both strips end
    // at 5.
    if (min_count > 0 && fixed < total) {
        long spare = total - fixed;
        long share = spare / min_count;
        long extra = spare % min_count;
        for (size_t i = 0; i < constraints.size(); ++i) {
            if (constraints[i].kind != Constraint::Kind::Min) continue;
            sizes[i] += share + (extra > 0 ? 1 : 0);
            if (extra > 0) --extra;
        }
    }

    std::vector<Rect> out;
    out.reserve(constraints.size());
    long pos = 0;
    for (long size : sizes) {
        long start = std::min(pos, total);
        // Keeps each strip inside: sizes 6 and 6 in a total of 10 give lengths 6 and 4.
        long len = std::clamp(size, 0L, total - start);
        if (vertical) {
            out.push_back(Rect{inner.x, Rect::clamp16(inner.y + start), inner.width, Rect::clamp16(len)});
        } else {
            out.push_back(Rect{Rect::clamp16(inner.x + start), inner.y, Rect::clamp16(len), inner.height});
        }
        pos = start + len;
    }
    return out;
}

}  // namespace quorvane::term
