/*
 * Builds App and reads the running session out of the connection variant, giving null for every
 * other alternative.
 */
#include "app.h"

namespace quorvane::tui {

// refresh_ms reads config after the move into it, which works because config is declared before
// refresh_ms in App.
App::App(Config loaded, std::shared_ptr<CredentialStore> store)
    : config(std::move(loaded)), refresh_ms(config.tui.refresh_ms), credentials(std::move(store)) {}

Session* App::session() {
    auto* held = std::get_if<std::unique_ptr<Session>>(&connection);
    return held ? held->get() : nullptr;
}

const Session* App::session() const {
    const auto* held = std::get_if<std::unique_ptr<Session>>(&connection);
    return held ? held->get() : nullptr;
}

void App::sync_session_orders() { tui::sync_session_orders(session_orders, state.orders); }

}  // namespace quorvane::tui
