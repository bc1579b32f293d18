/*
 * Turns configured key texts into modifier bits and key codes and matches them against key events,
 * reparsing the text on every check. It also runs the four hotkey actions on the active symbol.
 * The order actions price through get_limit_price (quote, offset, tick), write a debug log line
 * and hand a PlaceOrderCommand to submit_command. Closing goes through close_position_of, which
 * builds a ClosePositionCommand. Every refusal (no symbol, no quote, no position) ends by setting
 * app.status and sends nothing.
 */
#include "hotkeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "command_replies.h"
#include "debug_log.h"
#include "quorvane/order_request.h"
#include "quorvane/position_names.h"
#include "quorvane/price_tick.h"
#include "quorvane/quote_price.h"
#include "quorvane/real_format.h"

namespace quorvane::tui {
namespace {

using term::KeyCode;
using term::KeyCodeKind;

std::optional<KeyCode> key_name(std::string_view name) {
    // A single byte below 0x80 is a character key with its case kept. A one-character non-ASCII
    // text such as "é" is more than one byte, so it matches no name and gives nullopt.
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) < 0x80) return KeyCode::character(name[0]);
    if (name == "Enter") return KeyCode::named(KeyCodeKind::Enter);
    if (name == "Esc") return KeyCode::named(KeyCodeKind::Esc);
    if (name == "Tab") return KeyCode::named(KeyCodeKind::Tab);
    if (name == "Backspace") return KeyCode::named(KeyCodeKind::Backspace);
    if (name == "Up") return KeyCode::named(KeyCodeKind::Up);
    if (name == "Down") return KeyCode::named(KeyCodeKind::Down);
    if (name == "Left") return KeyCode::named(KeyCodeKind::Left);
    if (name == "Right") return KeyCode::named(KeyCodeKind::Right);
    if (name == "Space") return KeyCode::character(U' ');
    return std::nullopt;
}

// The first position of the active symbol, or null.
const Position* position_of(const App& app, const std::string& symbol) {
    // Linear scan in the state's position order. Only the first position with this symbol is used.
    auto found = std::find_if(app.state.positions.begin(), app.state.positions.end(),
                              [&](const Position& p) { return p.symbol == symbol; });
    return found == app.state.positions.end() ? nullptr : &*found;
}

void limit_order(App& app, const HotkeyBinding& binding, const std::string& symbol, bool buy) {
    // A binding without a quantity trades 1.
    const double quantity = binding.quantity.value_or(1.0);
    const std::optional<double> price = get_limit_price(app, symbol, buy, binding.price_offset);
    if (!price) {
        app.status = fmt::format("No quote for {} — press r", symbol);
        return;
    }
    // The log line is written before the command is submitted, so it appears even if the command
    // later fails.
    log_debug(fmt::format("hotkey {} {} x{} @ {:.2f}\n", binding.action, symbol, format_real(quantity, RealForm::Plain),
                          *price));
    submit_command(app, PlaceOrderCommand{OrderRequest::limit(symbol, buy ? Side::Buy : Side::Sell, quantity, *price), OrderOrigin::Hotkey,
                                          std::nullopt});
}

void close_half(App& app, const std::string& symbol) {
    const Position* position = position_of(app, symbol);
    const double held = position ? position->quantity.value_or(0.0) : 0.0;
    // A flat position has nothing to halve; an order here would open one.
    if (position == nullptr || held == 0.0) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    // A short position (negative quantity) is halved by buying, and a long one by selling.
    const bool buy = held < 0;
    // Half the size, but at least 1 and not rounded to whole units. Held 3 gives 1.5, held -5
    // gives a buy of 2.5, and held 1 gives 1.
    const double quantity = std::max(std::fabs(held) * 0.5, 1.0);
    // No offset here: the close half order goes at the plain quote put on the tick.
    const std::optional<double> price = get_limit_price(app, symbol, buy, std::nullopt);
    if (!price) {
        app.status = fmt::format("No quote for {} — press r", symbol);
        return;
    }
    log_debug(fmt::format("hotkey close_half {} x{} @ {:.2f}\n", symbol, format_real(quantity, RealForm::Plain), *price));
    submit_command(app, PlaceOrderCommand{OrderRequest::limit(symbol, buy ? Side::Buy : Side::Sell, quantity, *price), OrderOrigin::CloseHalf,
                                          std::nullopt});
}

void close_position(App& app, const std::string& symbol) {
    const Position* position = position_of(app, symbol);
    // Only the absence of a position is checked here. A zero quantity is left to
    // close_position_of.
    if (position == nullptr) {
        app.status = fmt::format("No open position in {}", symbol);
        return;
    }
    log_debug(fmt::format("hotkey close_position {}\n", symbol));
    close_position_of(app, *position);
}

}  // namespace

std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
    ParsedHotkey parsed;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        // For the last part, npos as the length takes the rest of the text. Empty parts, as in
        // "Ctrl++", are ignored as modifiers. A trailing empty part fails key_name, so "+" alone
        // or "Ctrl++" cannot be bound.
        const std::string_view part = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (plus == std::string_view::npos) {
            const std::optional<KeyCode> code = key_name(part);
            if (!code) return std::nullopt;
            parsed.code = *code;
            return parsed;
        }
        // Each modifier word ORs in its bit, so "Shift+Alt+x" gives SHIFT|ALT with code 'x', and a
        // repeated word changes nothing.
        if (part == "Shift") parsed.modifiers |= term::SHIFT;
        else if (part == "Alt") parsed.modifiers |= term::ALT;
        else if (part == "Ctrl") parsed.modifiers |= term::CTRL;
        start = plus + 1;
    }
}

bool hotkey_matches(const HotkeyBinding& binding, const term::KeyEvent& key) {
    // The binding text is parsed anew on every key event, so a binding that does not parse can
    // never match.
    const std::optional<ParsedHotkey> parsed = parse_hotkey(binding.key);
    if (!parsed || parsed->code != key.code) return false;
    return parsed->modifiers == key.modifiers || parsed->modifiers == (key.modifiers | term::SHIFT);
}

const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const term::KeyEvent& key) {
    for (const HotkeyBinding& binding : bindings) {
        if (hotkey_matches(binding, key)) return &binding;
    }
    return nullptr;
}

std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset) {
    const std::optional<double> price = quote_price(app.state.quotes, symbol, buy);
    if (!price) return std::nullopt;
    // The offset is added to the quote before rounding. An ask of 100.00 with offset 0.25 gives
    // 100.25, which is then put on the tick in the direction the side picks.
    return round_to_tick(offset ? *price + *offset : *price, price_tick(app.state, symbol), tick_rounding_for_buy(buy));
}

void run_hotkey(App& app, const HotkeyBinding& binding) {
    if (!app.active_symbol) {
        app.status = "No active symbol — navigate to a position or order first";
        return;
    }
    // The symbol is copied because the actions below can change app.
    const std::string symbol = *app.active_symbol;
    if (binding.action == "limit_buy") limit_order(app, binding, symbol, true);
    else if (binding.action == "limit_sell") limit_order(app, binding, symbol, false);
    else if (binding.action == "close_half") close_half(app, symbol);
    else if (binding.action == "close_position") close_position(app, symbol);
    else app.status = fmt::format("Unknown hotkey action: {}", binding.action);
}

void close_position_of(App& app, const Position& position) {
    // A position without a symbol sends nothing and gets its own status text.
    const std::string symbol = position_symbol(position).value_or("");
    if (symbol.empty()) {
        app.status = "No symbol for position";
        return;
    }
    std::string success = fmt::format("Closing {}", symbol);
    // TWS closes with a market order for the whole position: say which.
    if (app.session() && app.session()->broker_name() == "ibkr") {
        const double held = position.quantity.value_or(0.0);
        if (held == 0.0) {
            app.status = fmt::format("No open position in {}", symbol);
            return;
        }
        success = fmt::format("Closing {}: {} {} at market", symbol, held > 0 ? "SELL" : "BUY",
                              format_real(std::fabs(held), RealForm::Plain));
    }
    // The success text is moved into the command, so it travels with it.
    submit_command(app, ClosePositionCommand{position_reference(position), symbol, std::move(success), std::nullopt});
}

int64_t truncated_quantity(double quantity) {
    if (std::isnan(quantity)) return 0;
    // 2^63 is exactly representable as a double, while INT64_MAX is not. Values at or above it
    // saturate before the cast, whose result would be undefined there.
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (quantity >= LIMIT) return std::numeric_limits<int64_t>::max();
    // -2^63 itself converts exactly, so only smaller values, including -infinity, are clamped. The
    // cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (quantity < -LIMIT) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(quantity);
}

}  // namespace quorvane::tui
