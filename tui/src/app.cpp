#include "app.h"

namespace quorvane::tui {

App::App(Config loaded)
    : state(AppState::make_new()),
      config(std::move(loaded)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms) {}

void App::sync_session_orders() { tui::sync_session_orders(session_orders, state.orders); }

}  // namespace quorvane::tui
