// Clear: blanks an area (default style), typically before drawing a popup
// over what is already in the buffer.
#pragma once

#include "term/buffer.h"

namespace quorvane::term {

struct Clear {
    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace quorvane::term
