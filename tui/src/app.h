// App: everything the terminal program shows and edits, owned by main() for
// the life of the process and touched only by the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config_editor.h"
#include "keyring_task.h"
#include "order_entry.h"
#include "quorvane/broker.h"
#include "quorvane/channel.h"
#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/state.h"
#include "reconnect.h"
#include "session.h"
#include "session_orders.h"
#include "term/table_state.h"
#include "theme.h"

namespace quorvane::tui {

// Which input handler and popup are active.
enum class Mode { Normal, OrderEntry, AccountSwitcher, ConfigEditor };

// The connection, as one value: nothing, a connect in flight (its thread
// answers on `result`), a lost session being connected again, or a running
// session.
struct Disconnected {};
struct Connecting {
    Receiver<ConnectResult> result;
};
using Connection = std::variant<Disconnected, Connecting, Reconnecting, std::unique_ptr<Session>>;

// What the screen shows of one connection: the broker's state and the views
// derived from it. A disconnect replaces it whole; a new session replaces the
// state and keeps the cursors.
struct SessionView {
    AppState state = AppState::make_new();
    SessionOrders session_orders;
    term::TableState positions_table;
    term::TableState orders_table;
    std::optional<std::string> active_symbol;
    OrderEntry order_entry;
};

struct App : SessionView {
    // `credentials`: where the DXtrade credentials are read and saved (the
    // configuration editor, the connect); never null.
    App(Config config, std::shared_ptr<CredentialStore> credentials);
    App(App&&) = default;
    App& operator=(App&&) = default;

    Connection connection;
    Config config;
    std::string status;
    ConfigEditor config_editor;
    // The editor's keyring read or write in flight, if any.
    std::optional<KeyringTask> keyring_task;
    // The shortest time between two frames that only the clock asks for (a
    // countdown ticking); see run_loop. Changes are drawn without waiting.
    uint64_t refresh_ms;
    size_t account_cursor = 0;
    bool focus_orders = false;
    Mode mode = Mode::Normal;
    std::shared_ptr<CredentialStore> credentials;
    // The colours the screen is drawn in: from the configuration's `theme`
    // and NO_COLOR, at start-up and whenever the editor saves.
    Theme theme = Theme::Dark;

    // The running session, or null when disconnected or connecting.
    Session* session();
    const Session* session() const;
    bool connecting() const { return std::holds_alternative<Connecting>(connection); }
    bool connected() const { return session() != nullptr; }
    bool reconnecting() const { return std::holds_alternative<Reconnecting>(connection); }
    Reconnecting* reconnect_state() { return std::get_if<Reconnecting>(&connection); }
    const Reconnecting* reconnect_state() const { return std::get_if<Reconnecting>(&connection); }
    // What a key that needs the broker says when there is no session.
    const char* not_connected_text() const {
        return reconnecting() ? "Not connected — reconnecting" : "Not connected";
    }

    // Drops every per-connection view (state, orders, cursors, form).
    void reset_view() { static_cast<SessionView&>(*this) = SessionView{}; }

    // Merges state.orders into session_orders.
    void sync_session_orders();
};

}  // namespace quorvane::tui
