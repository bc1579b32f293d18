/*
 * Routes each key press by app.mode: normal mode, the account switcher, order entry or the config
 * editor. In normal mode the built-in table is tried first, and only keys it does not know reach
 * the configured hotkeys. List navigation acts on the table that has focus, either the session
 * orders or the positions. Selections wrap at both ends. Actions that need a connection check it
 * and otherwise only set app.status. The return value is true only for the quit key.
 */
#include "keys.h"

#include <fmt/format.h>

#include "command_replies.h"
#include "config_editor.h"
#include "connection.h"
#include "hotkeys.h"
#include "quorvane/order_status.h"
#include "quorvane/trading_day.h"

namespace quorvane::tui {
namespace {

using term::KeyCodeKind;

bool is_char(const term::KeyEvent& key, char32_t c) {
    return key.code.kind == KeyCodeKind::Char && key.code.value == c;
}

size_t focused_rows(const App& app) {
    // The orders table counts session orders, not all orders in the state.
    return app.focus_orders ? app.session_orders.size() : app.state.positions.size();
}

term::TableState& focused_table(App& app) { return app.focus_orders ? app.orders_table : app.positions_table; }

void select_previous(App& app) {
    const size_t rows = focused_rows(app);
    if (rows == 0) return;
    term::TableState& table = focused_table(app);
    const size_t current = table.selected.value_or(0);
    // Moving up wraps. With 3 rows, no selection or row 0 both go to row 2, and row 2 goes to 1.
    table.selected = (!table.selected || current == 0) ? rows - 1 : current - 1;
}

void select_next(App& app) {
    const size_t rows = focused_rows(app);
    if (rows == 0) return;
    term::TableState& table = focused_table(app);
    // Moving down wraps. With no selection the base is 0, so the first Down selects row 1. With 3
    // rows, row 2 wraps to 0.
    table.selected = (table.selected.value_or(0) + 1) % rows;
}

void toggle_focus(App& app) {
    app.focus_orders = !app.focus_orders;
    term::TableState& table = focused_table(app);
    // The first row is selected when switching to a table that has rows but no selection yet.
    if (focused_rows(app) > 0 && !table.selected) table.selected = 0;
}

void open_account_switcher(App& app) {
    if (!app.connected()) {
        app.status = app.not_connected_text();
        return;
    }
    const std::vector<Account>& accounts = app.state.accounts;
    if (accounts.empty()) {
        app.status = "No accounts available";
        return;
    }
    // The cursor starts on the current account, or on 0 when that account is not in the list. With
    // no current account the cursor keeps its last value.
    if (const auto& current = app.state.current_account) {
        app.account_cursor = 0;
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].id == current->id) {
                app.account_cursor = i;
                break;
            }
        }
    }
    app.mode = Mode::AccountSwitcher;
}

void refresh(App& app) {
    if (!app.connected()) {
        app.status = app.not_connected_text();
        return;
    }
    RefreshCommand command;
    // An empty account id is sent when no account is current. The history is limited to today's
    // orders.
    command.account_id = app.state.current_account_id().value_or("");
    command.history_range = today_order_range_ms();
    submit_command(app, std::move(command));
}

void close_selected_position(App& app) {
    // With no selection the first row is used, so x on the positions table can close row 0.
    const size_t row = app.positions_table.selected.value_or(0);
    if (row >= app.state.positions.size()) {
        app.status = "No position selected — use ↑↓ to select";
        return;
    }
    close_position_of(app, app.state.positions[row]);
}

void cancel_selected_order(App& app) {
    // The row index is taken against the order sorted_orders gives, not the stored order of
    // session_orders.
    const std::vector<Order> orders = sorted_orders(app.session_orders);
    const size_t row = app.orders_table.selected.value_or(0);
    if (row >= orders.size()) {
        app.status = "No order selected — use ↑↓ to select";
        return;
    }
    const Order& order = orders[row];
    // Orders in a final status are refused here, so no cancel is sent for them.
    if (is_final_status(order.status)) {
        app.status = fmt::format("Order already {}", *order.status);
        return;
    }
    const std::optional<std::string> key = order_key(order);
    if (!key) {
        app.status = "No order ID";
        return;
    }
    submit_command(app, CancelOrderCommand{app.state.current_account_id().value_or(""), *key, std::nullopt});
}

void close_or_cancel(App& app) {
    if (!app.connected()) {
        app.status = app.not_connected_text();
        return;
    }
    if (app.focus_orders) cancel_selected_order(app);
    else close_selected_position(app);
}

// The keys of the built-in table. True when `key` is one of them (it has
// then acted); `quit` is set for the quit key.
bool built_in_key(App& app, const term::KeyEvent& key, bool& quit) {
    // Named keys act whatever the modifiers. Other non-character keys, such as Enter or Backspace,
    // fall through to the hotkeys.
    switch (key.code.kind) {
        case KeyCodeKind::Up: select_previous(app); return true;
        case KeyCodeKind::Down: select_next(app); return true;
        case KeyCodeKind::Tab: toggle_focus(app); return true;
        case KeyCodeKind::Esc: open_config_editor(app); return true;
        case KeyCodeKind::Char: break;
        default: return false;
    }
    // Characters by the character alone: Ctrl+C acts like c.
    switch (key.code.value) {
        case U'k': select_previous(app); return true;
        case U'j': select_next(app); return true;
        case U'a': open_account_switcher(app); return true;
        case U'b': open_order_entry(app, OrderSide::Buy); return true;
        case U's': open_order_entry(app, OrderSide::Sell); return true;
        // c depends on the connection: it connects when disconnected, forces the reconnect while
        // reconnecting, and otherwise only explains.
        case U'c':
            if (std::holds_alternative<Disconnected>(app.connection)) start_connect(app);
            else if (app.reconnecting()) reconnect_now(app);
            else app.status = "Already connected — press d to disconnect";
            return true;
        case U'd':
            if (std::holds_alternative<Disconnected>(app.connection)) app.status = "Not connected";
            else do_disconnect(app);
            return true;
        case U'r': refresh(app); return true;
        case U'x': close_or_cancel(app); return true;
        case U'q': quit = true; return true;
        default: return false;
    }
}

}  // namespace

bool normal_key(App& app, const term::KeyEvent& key) {
    bool quit = false;
    // Built-in keys always win. Because characters match by value alone, a binding like "Ctrl+c"
    // never runs, while "Shift+C" (uppercase) reaches the hotkeys.
    if (built_in_key(app, key, quit)) return quit;
    // Any other key: the hotkeys, only while connected.
    const HotkeyBinding* binding = find_hotkey(app.config.hotkeys, key);
    if (!binding) return false;
    // When neither connected nor reconnecting, a matched hotkey is dropped without any status.
    if (app.connected()) run_hotkey(app, *binding);
    else if (app.reconnecting()) app.status = app.not_connected_text();
    return false;
}

void account_switcher_key(App& app, const term::KeyEvent& key) {
    const size_t count = app.state.accounts.size();
    const bool up = key.code.kind == KeyCodeKind::Up || is_char(key, U'k');
    const bool down = key.code.kind == KeyCodeKind::Down || is_char(key, U'j');
    // Up and Down wrap the account cursor. With no accounts they do nothing.
    if (up) {
        if (count > 0) app.account_cursor = app.account_cursor == 0 ? count - 1 : app.account_cursor - 1;
    } else if (down) {
        if (count > 0) app.account_cursor = (app.account_cursor + 1) % count;
    } else if (key.code.kind == KeyCodeKind::Enter) {
        switch_to_cursor_account(app);
    } else if (key.code.kind == KeyCodeKind::Esc || is_char(key, U'q')) {
        app.mode = Mode::Normal;
    }
}

// Only normal mode can ask to quit. The other modes always return false.
bool handle_key(App& app, const term::KeyEvent& key) {
    switch (app.mode) {
        case Mode::Normal: return normal_key(app, key);
        case Mode::AccountSwitcher: account_switcher_key(app, key); return false;
        case Mode::OrderEntry: order_entry_key(app, key); return false;
        case Mode::ConfigEditor: config_editor_key(app, key); return false;
    }
    return false;
}

}  // namespace quorvane::tui
