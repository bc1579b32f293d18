// App: everything the terminal program shows and edits, owned by main() for
// the life of the process and touched only by the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config_editor.h"
#include "order_entry.h"
#include "order_logger.h"
#include "quorvane/broker.h"
#include "quorvane/channel.h"
#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/state.h"
#include "session_orders.h"
#include "term/table_state.h"
#include "theme.h"

namespace quorvane::tui {

// Which input handler and popup are active.
enum class Mode { Normal, OrderEntry, AccountSwitcher, ConfigEditor };

// What a connection thread sends: exactly one session or one error.
using ConnectResult = std::variant<BrokerSession, Error>;

struct App {
    // `credentials`: where the DXtrade credentials are read and saved (the
    // configuration editor, the connect); never null.
    App(Config config, std::shared_ptr<CredentialStore> credentials);
    App(App&&) = default;
    App& operator=(App&&) = default;

    term::TableState positions_table;
    term::TableState orders_table;
    AppState state;
    std::optional<Receiver<BrokerEvent>> event_rx;     // while a streamer runs
    std::optional<Receiver<ConnectResult>> connect_rx;  // while a connect is in flight
    std::optional<OrderLogger> order_logger;
    Config config;
    std::string broker_name;
    OrderEntry order_entry;
    std::string status;
    ConfigEditor config_editor;
    std::optional<std::string> active_symbol;
    SessionOrders session_orders;
    uint64_t refresh_ms;
    std::shared_ptr<BrokerHandle> handle;  // present only while connected
    size_t account_cursor = 0;
    bool connecting = false;
    // The event channel closed while the session was still installed: the
    // screen shows data that no longer moves until the next connect or
    // disconnect.
    bool stream_ended = false;
    // The order log's thread ended with an error (e.g. its directory is not
    // writable): nothing more reaches the database, and the header says so
    // until the next connect or disconnect.
    bool order_log_failed = false;
    bool focus_orders = false;
    Mode mode = Mode::Normal;
    std::shared_ptr<CredentialStore> credentials;
    // The colours the screen is drawn in: from the configuration's `theme`
    // and NO_COLOR, at start-up and whenever the editor saves.
    Theme theme = Theme::Dark;

    // Merges state.orders into session_orders.
    void sync_session_orders();
};

}  // namespace quorvane::tui
