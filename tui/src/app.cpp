#include "app.h"

namespace quorvane::tui {

App::App(Config loaded, std::shared_ptr<CredentialStore> store)
    : state(AppState::make_new()),
      config(std::move(loaded)),
      config_editor(ConfigEditor::from_config(config, *store)),
      refresh_ms(config.tui.refresh_ms),
      credentials(std::move(store)) {}

void App::sync_session_orders() { tui::sync_session_orders(session_orders, state.orders); }

}  // namespace quorvane::tui
