/*
 * Resets each cell of the given area that lies inside the buffer, wiping both symbols and styles.
 */
#include "term/clear.h"

namespace quorvane::term {

void Clear::render(const Rect& area_in, Buffer& buf) const {
    const Rect area = area_in.intersection(buf.area());
    for (uint16_t y = area.y; y < area.bottom(); ++y) {
        for (uint16_t x = area.x; x < area.right(); ++x) buf.cell(x, y)->reset();
    }
}

}  // namespace quorvane::term
