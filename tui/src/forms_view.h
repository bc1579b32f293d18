// Drawing of the two form popups' content, inside the frame render() draws.
#pragma once

#include "app.h"
#include "term/buffer.h"
#include "term/rect.h"

namespace quorvane::tui {

// The order entry form: six rows (quote, blank, fields, choices, message, blank).
void render_order_entry(const App& app, const term::Rect& inner, term::Buffer& buf);

// The configuration editor: twelve lines.
void render_config_editor(const App& app, const term::Rect& inner, term::Buffer& buf);

}  // namespace quorvane::tui
