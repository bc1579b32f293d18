// PLACEHOLDER until the forms land: the popups draw only their frames.
#include "forms_view.h"

namespace quorvane::tui {

void render_order_entry(const App&, const term::Rect&, term::Buffer&) {}
void render_config_editor(const App&, const term::Rect&, term::Buffer&) {}

}  // namespace quorvane::tui
