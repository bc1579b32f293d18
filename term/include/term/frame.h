// Frame: what a draw callback gets, the buffer of the frame being built and
// its area (the whole terminal). Widgets are drawn into it.
#pragma once

#include "term/buffer.h"
#include "term/table.h"

namespace quorvane::term {

class Frame {
public:
    explicit Frame(Buffer& buffer) : buffer_(buffer) {}

    Rect area() const { return buffer_.area(); }
    Buffer& buffer() { return buffer_; }

    template <typename Widget>
    void render(const Widget& widget, const Rect& area) {
        widget.render(area, buffer_);
    }
    void render(const Table& table, const Rect& area, TableState& state) {
        table.render(area, buffer_, state);
    }

private:
    Buffer& buffer_;
};

}  // namespace quorvane::term
