/*
 * Drives the order entry form. open_order_entry takes a symbol from the focused orders or
 * positions row, or else the active symbol. It then resets the form and, when it has a symbol,
 * moves focus to quantity, prefills the price and subscribes to quotes. order_entry_key routes
 * each key: characters type into the text fields or flip the choice fields, Tab cycles the six
 * fields, and Enter validates the form and places the order. After every key the price prefill is
 * tried again while the price is empty, so a quote that arrives later still fills it.
 */
#include "order_entry.h"

#include <fmt/format.h>

#include "app.h"
#include "command_replies.h"
#include "keys.h"
#include "quorvane/quote_price.h"
#include "text_input.h"

namespace quorvane::tui {
namespace {

using term::KeyCodeKind;

// The focused row's symbol, else the active symbol, else "".
std::string candidate_symbol(const App& app) {
    // The orders table's selection indexes sorted_orders(app.session_orders), so the same sorted
    // copy is built here; an index past its end gives no candidate.
    std::optional<std::string> candidate;
    if (app.focus_orders) {
        if (app.orders_table.selected) {
            const std::vector<Order> orders = sorted_orders(app.session_orders);
            if (*app.orders_table.selected < orders.size()) candidate = orders[*app.orders_table.selected].instrument;
        }
    } else if (app.positions_table.selected && *app.positions_table.selected < app.state.positions.size()) {
        candidate = app.state.positions[*app.positions_table.selected].symbol;
    }
    // An empty row symbol falls through to the active symbol instead of being returned.
    if (candidate && !candidate->empty()) return *candidate;
    return app.active_symbol.value_or("");
}

// Only the three text fields have a string; the choice fields give nullptr, so Backspace does
// nothing there.
std::string* focused_text(OrderEntry& form) {
    switch (form.focus) {
        case OE_SYMBOL: return &form.symbol;
        case OE_QTY: return &form.qty;
        case OE_PRICE: return &form.price;
        default: return nullptr;
    }
}

void type_char(OrderEntry& form, char32_t c) {
    if (form.focus == OE_SYMBOL) {
        // Symbol letters are upper-cased as typed ('a' becomes 'A'); other characters are kept
        // unchanged.
        append_char(form.symbol, c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
    } else if (form.focus == OE_QTY || form.focus == OE_PRICE) {
        // Quantity and price accept only digits and '.'; any other character is dropped.
        if ((c >= U'0' && c <= U'9') || c == U'.') append_char(*focused_text(form), c);
    }
}

void move_focus(App& app, bool backward) {
    OrderEntry& form = app.order_entry;
    // Leaving a non-empty symbol field subscribes to its quotes, so a later prefill can find a
    // price.
    if (form.focus == OE_SYMBOL && !form.symbol.empty() && app.connected()) {
        submit_command(app, SubscribeQuotesCommand{form.symbol, std::nullopt});
    }
    // Focus wraps over the six fields: forward from OE_TIF (5) gives 0, and backward adds 5 mod 6,
    // so 0 goes to 5 with no negative remainder.
    form.focus = backward ? (form.focus + 5) % 6 : (form.focus + 1) % 6;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
    if (!app.connected()) {
        // While reconnecting, the app's own not-connected text replaces the hint to press c.
        app.status = app.reconnecting() ? app.not_connected_text() : "Not connected — press c to connect";
        return;
    }
    const std::string symbol = candidate_symbol(app);
    // Every open starts from defaults, so an earlier quantity or message does not carry over.
    app.order_entry = OrderEntry{};
    app.order_entry.side = side;
    if (!symbol.empty()) {
        app.order_entry.symbol = symbol;
        app.order_entry.focus = OE_QTY;
        prefill_order_price(app);
        submit_command(app, SubscribeQuotesCommand{symbol, std::nullopt});
    }
    app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app) {
    OrderEntry& form = app.order_entry;
    switch (form.focus) {
        case OE_SIDE: form.side = form.side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy; break;
        case OE_TYPE:
            form.order_type = form.order_type == OrderKind::Limit ? OrderKind::Market : OrderKind::Limit;
            break;
        case OE_TIF: form.tif = form.tif == TimeInForce::Day ? TimeInForce::Gtc : TimeInForce::Day; break;
        default: break;
    }
}

void prefill_order_price(App& app) {
    OrderEntry& form = app.order_entry;
    const std::optional<double> price = quote_price(app.state.quotes, form.symbol, form.side == OrderSide::Buy);
    // With a quote of 101.5 the field becomes "101.50"; without a quote the typed price stays.
    if (price) form.price = fmt::format("{:.2f}", *price);
}

void send_order_entry(App& app) {
    OrderEntry& form = app.order_entry;
    if (!app.connected()) {
        form.message = app.not_connected_text();
        return;
    }
    // Trimmed and upper-cased again because a prefilled symbol bypassed type_char.
    const std::string symbol = upper_ascii(trim(form.symbol));
    if (symbol.empty()) {
        form.message = "Enter symbol";
        return;
    }
    const std::optional<double> quantity = parse_decimal(trim(form.qty));
    // Written as !(q > 0) so that NaN is refused along with zero and negative values.
    if (!quantity || !(*quantity > 0)) {
        form.message = "Enter valid quantity";
        return;
    }
    std::optional<double> price;
    // Market orders skip the price field and send no limit price, whatever it holds.
    if (form.order_type == OrderKind::Limit) {
        price = parse_decimal(trim(form.price));
        if (!price || !(*price > 0)) {
            form.message = "Enter valid price";
            return;
        }
    }
    OrderRequest order;
    order.symbol = symbol;
    order.side = form.side;
    order.quantity = *quantity;
    order.type = form.order_type;
    order.limit_price = price;
    order.time_in_force = form.tif;
    // The form stays open; its message says what is in flight until the answer.
    submit_command(app, PlaceOrderCommand{std::move(order), OrderOrigin::Form, std::nullopt});
}

void order_entry_key(App& app, const term::KeyEvent& key) {
    OrderEntry& form = app.order_entry;
    switch (key.code.kind) {
        case KeyCodeKind::Enter: send_order_entry(app); return;
        case KeyCodeKind::Esc: app.mode = Mode::Normal; return;
        case KeyCodeKind::Char:
            // Space flips only the choice fields (OE_SIDE onward); in a text field type_char takes
            // it, and quantity and price drop it.
            if (key.code.value == U' ' && form.focus >= OE_SIDE) toggle_oe_field(app);
            else type_char(form, key.code.value);
            break;
        case KeyCodeKind::Backspace:
            if (std::string* text = focused_text(form)) remove_last_char(*text);
            break;
        case KeyCodeKind::Left:
        // In text fields toggle_oe_field does nothing, so Left and Right have no effect there.
        case KeyCodeKind::Right: toggle_oe_field(app); break;
        case KeyCodeKind::Tab: move_focus(app, (key.modifiers & term::SHIFT) != 0); break;
        default: break;  // BackTab included: only Tab with Shift moves backward
    }
    // Fills the price once the quote subscribed to has arrived.
    if (form.price.empty() && !form.symbol.empty()) prefill_order_price(app);
}

}  // namespace quorvane::tui
