#include "render.h"

#include <cmath>

#include <fmt/format.h>

#include "connection.h"
#include "forms_view.h"
#include "hotkeys.h"
#include "quorvane/order_status.h"
#include "quorvane/position_names.h"
#include "quorvane/realized_pnl.h"
#include "quorvane/version.h"
#include "term/block.h"
#include "term/clear.h"
#include "term/layout.h"
#include "term/paragraph.h"
#include "term/table.h"
#include "view_style.h"

namespace quorvane::tui {
namespace {

using term::Color;
using term::Constraint;
using term::Layout;
using term::Line;
using term::Rect;
using term::Span;
using term::Style;


const Style HIGHLIGHT = on(Color::White, Color::Blue).with_bold();

std::string broker_label(const App& app) {
    if (const Session* session = app.session()) return session->broker_name();
    return app.config.broker.broker_type == BrokerType::DxTrade ? "dxTrade" : "IBKR";
}

void render_header(const App& app, const Rect& area, term::Buffer& buf) {
    std::vector<Span> spans;
    spans.emplace_back(fmt::format(" {} ", broker_label(app)), on(Color::Black, Color::Cyan).with_bold());

    std::string account_text;
    if (const auto& current = app.state.current_account) {
        const std::string& code = current->accountCode ? *current->accountCode : current->id;
        const char* kind = current->paperMoney == true ? "PAPER" : "LIVE";
        const std::string hint = app.state.accounts.size() >= 2
                                     ? fmt::format("  ({} accounts — a:switch)", app.state.accounts.size())
                                     : std::string();
        account_text = fmt::format("  {}  {}{}", code, kind, hint);
    } else if (!app.connected()) {
        account_text = "  press c to connect";
    }
    spans.emplace_back(account_text, fg(Color::White));
    spans.emplace_back("  ");

    const Session* session = app.session();
    if (app.connecting()) {
        spans.emplace_back(" CONNECTING… ", on(Color::Black, Color::Yellow).with_bold());
    } else if (!session) {
        spans.emplace_back(" DISCONNECTED ", on(Color::White, Color::Red).with_bold());
    } else {
        spans.emplace_back(" CONNECTED ", on(Color::Black, Color::Green).with_bold());
        if (session->stream_ended) {
            spans.emplace_back(" ");
            spans.emplace_back(STREAM_ENDED_MARK, on(Color::White, Color::Magenta).with_bold());
        }
        if (session->order_log_failed) {
            spans.emplace_back(" ");
            spans.emplace_back(ORDER_LOG_FAILED_MARK, on(Color::White, Color::Magenta).with_bold());
        }
    }
    term::render_line(Line(std::move(spans)), area, buf);
}

void render_metrics(const App& app, const Rect& area, term::Buffer& buf) {
    const auto block = term::Block::bordered().with_border_style(fg(Color::Gray));
    block.render(area, buf);
    const auto rows = Layout::vertical({Constraint::length(1), Constraint::length(1)}).split(block.inner(area));

    const std::optional<AccountMetrics>& m = app.state.metrics;
    auto member = [&](std::optional<double> AccountMetrics::*field) -> std::optional<double> {
        return m ? (*m).*field : std::nullopt;
    };
    auto white_value = [&](std::optional<double> AccountMetrics::*field) {
        return Span(fmt_colored(member(field)).text, fg_bold(Color::White));
    };
    auto colored_value = [&](std::optional<double> AccountMetrics::*field) {
        const ColoredText value = fmt_colored(member(field));
        return Span(value.text, fg_bold(value.color));
    };
    const Style label = fg(Color::Gray);
    term::render_line(Line({Span("  Equity ", label), white_value(&AccountMetrics::equity),
                            Span("     BP ", label), white_value(&AccountMetrics::stockBuyingPower),
                            Span("     Open P&L ", label), colored_value(&AccountMetrics::openPl)}),
                      rows[0], buf);
    term::render_line(Line({Span("  Day RPL ", label), colored_value(&AccountMetrics::dayClosedPl),
                            Span("     Margin ", label), white_value(&AccountMetrics::initialMargin)}),
                      rows[1], buf);
}

void render_symbol_line(const App& app, const Rect& area, term::Buffer& buf) {
    if (!app.active_symbol) {
        term::render_line(
            Line("  navigate to a position or order — that symbol becomes active for hotkeys", fg(Color::DarkGray)),
            area, buf);
        return;
    }
    const std::string& symbol = *app.active_symbol;
    std::vector<Span> spans{Span("  "), Span(symbol, fg_bold(Color::White)), Span("  ")};
    auto quote = app.state.quotes.find(symbol);
    if (quote != app.state.quotes.end()) {
        append_quote_spans(spans, quote->second, Color::DarkGray);
    } else {
        spans.emplace_back("no quote", fg(Color::DarkGray));
        spans.emplace_back("  ");
    }
    if (!app.config.hotkeys.empty()) {
        spans.emplace_back("│  ", fg(Color::DarkGray));
        bool first = true;
        for (const HotkeyBinding& binding : app.config.hotkeys) {
            if (!first) spans.emplace_back("  ", fg(Color::DarkGray));
            first = false;
            spans.emplace_back(fmt::format("{}:{}", short_key(binding.key), action_label(binding)), fg(Color::Cyan));
        }
    }
    term::render_line(Line(std::move(spans)), area, buf);
}

term::Block table_block(const std::string& name, size_t count, bool focused) {
    const std::string title = focused ? fmt::format(" {} ({}) — Tab:switch ", name, count)
                                      : fmt::format(" {} ({}) ", name, count);
    return term::Block::bordered()
        .with_border_style(fg(focused ? Color::Cyan : Color::Gray))
        .with_title(Line(title));
}

term::Row header_row(std::vector<const char*> names) {
    std::vector<Line> cells;
    for (const char* name : names) cells.emplace_back(name);
    return term::Row(std::move(cells), fg_bold(Color::Yellow));
}

void render_positions(App& app, const Rect& area, term::Buffer& buf) {
    const bool focused = !app.focus_orders;
    const std::vector<Position>& positions = app.state.positions;
    auto row_at = [&](size_t index) {
        const Position& position = positions[index];
        std::string symbol = position_symbol(position).value_or("?");
        const bool active = app.active_symbol && *app.active_symbol == symbol;
        const double quantity = position.quantity.value_or(0.0);
        return term::Row(std::vector<Line>{
            Line(std::move(symbol), fg_bold(active ? Color::Cyan : Color::White)),
            Line(fmt::format("{:.1f}", quantity), fg_bold(quantity >= 0 ? Color::Green : Color::Red)),
            Line(fmt_value(position.cost), fg(Color::White)),
            Line(fmt_value(position.costBasis), fg(Color::White)),
            Line(focused && quantity != 0.0 ? "x:close" : "", fg(Color::Gray)),
        });
    };
    const auto table = term::Table({}, {28, 15, 20, 22, 15})
                           .with_row_source(positions.size(), row_at)
                           .with_header(header_row({"Symbol", "Qty", "Cost", "Cost Basis", ""}))
                           .with_block(table_block("Positions", positions.size(), focused))
                           .with_highlight_style(HIGHLIGHT);
    table.render(area, buf, app.positions_table);
}

std::string time_cell(const Order& order) {
    const std::string* time = order.transactionTime ? &*order.transactionTime
                              : order.issueTime     ? &*order.issueTime
                                                    : nullptr;
    if (!time) return "--";
    if (time->size() >= 19) return time->substr(11, 8);
    return *time;
}

void render_orders(App& app, const Rect& area, term::Buffer& buf) {
    const bool focused = app.focus_orders;
    const std::vector<const Order*> orders = sorted_order_refs(app.session_orders);
    const auto pnl_by_key = realized_pnl_by_order(orders);
    auto text_or = [](const std::optional<std::string>& text) { return text ? *text : std::string("?"); };

    // Rows are built only for the part of the list in view.
    auto row_at = [&](size_t index) {
        const Order& order = *orders[index];
        Line pnl_cell("", fg(Color::Gray));
        if (auto key = order_key(order)) {
            auto pnl = pnl_by_key.find(*key);
            if (pnl != pnl_by_key.end()) {
                pnl_cell = pnl->second >= 0 ? Line(fmt::format("+{:.2f}", pnl->second), fg(Color::Green))
                                            : Line(fmt::format("{:.2f}", pnl->second), fg(Color::Red));
            }
        }
        const std::string quantity = fmt::format("{:.1f}", std::fabs(order.quantity.value_or(0.0)));
        if (is_final_status(order.status)) {
            return term::Row(std::vector<Line>{Line(text_or(order.instrument)), Line(text_or(order.side)),
                                               Line(text_or(order.type)), Line(quantity),
                                               Line(fmt_value(order.limitPrice)), Line(fmt_value(order.averagePrice)),
                                               pnl_cell, Line(text_or(order.status)), Line(time_cell(order)),
                                               Line("")},
                             fg(Color::Gray));
        }
        const Style white = fg(Color::White);
        return term::Row(std::vector<Line>{
            Line(text_or(order.instrument), white),
            Line(text_or(order.side), fg_bold(order.side == "BUY" ? Color::Green : Color::Red)),
            Line(text_or(order.type), white), Line(quantity, white), Line(fmt_value(order.limitPrice), white),
            Line(fmt_value(order.averagePrice), white), Line("", fg(Color::Gray)),
            Line(text_or(order.status), fg(Color::Cyan)), Line(time_cell(order), white),
            Line(focused ? "x:cancel" : "", fg(Color::Gray))});
    };
    const auto table =
        term::Table({}, {10, 7, 7, 7, 8, 8, 9, 12, 12, 10})
            .with_row_source(orders.size(), row_at)
            .with_header(header_row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""}))
            .with_block(table_block("Orders", app.session_orders.size(), focused))
            .with_highlight_style(HIGHLIGHT);
    table.render(area, buf, app.orders_table);
}

void render_footer(const App& app, const Rect& area, term::Buffer& buf) {
    std::string help;
    if (!app.connected()) {
        help = app.connecting() ? " connecting…  q:quit" : " c:connect  Esc:config  q:quit";
    } else {
        help = " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config  q:quit";
    }
    if (app.status.empty()) {
        term::render_line(Line(help, fg(Color::Gray)), area, buf);
    } else {
        const std::string trimmed = help.substr(help.find_first_not_of(' '));
        term::render_line(Line({Span(fmt::format(" {} ", app.status), on(Color::White, Color::DarkGray)),
                                Span(fmt::format("  {}", trimmed), fg(Color::Gray))}),
                          area, buf);
    }
    term::render_line(Line(fmt::format("v{} ", version_text()), fg(Color::DarkGray)).aligned(term::Alignment::Right),
                      area, buf);
}

// Clears the popup area and draws its frame; returns the inner area.
Rect popup_frame(const Rect& popup, const char* title, term::Buffer& buf) {
    term::Clear{}.render(popup, buf);
    const auto block = term::Block::bordered().with_border_style(fg(Color::Cyan)).with_title(Line(title));
    block.render(popup, buf);
    return block.inner(popup);
}

void render_account_switcher(const App& app, const Rect& area, term::Buffer& buf) {
    const auto& accounts = app.state.accounts;
    const uint16_t width = std::min<uint16_t>(area.width, 50);
    const uint16_t height = static_cast<uint16_t>(std::min<size_t>(area.height, accounts.size() + 4));
    const Rect inner = popup_frame(popup_rect(width, height, area), " Switch Account ", buf);
    if (inner.height == 0) return;
    const size_t list_rows = inner.height - 1u;
    for (size_t i = 0; i < accounts.size() && i < list_rows; ++i) {
        const Account& account = accounts[i];
        const bool current = app.state.current_account && app.state.current_account->id == account.id;
        const bool cursor = i == app.account_cursor;
        Style style = cursor ? on(Color::Black, Color::Cyan) : fg(Color::White);
        if (current || cursor) style = style.with_bold();
        const std::string text =
            fmt::format("{}{} · {} · {}", current ? "● " : "  ", account.id,
                        account.accountCode ? *account.accountCode : account.id,
                        account.paperMoney == true ? "PAPER" : "LIVE");
        // The style covers the whole row, so the cursor bar spans the popup.
        const Rect row{inner.x, static_cast<uint16_t>(inner.y + i), inner.width, 1};
        buf.set_style(row, style);
        term::render_line(Line(text, style), row, buf);
    }
    term::render_line(Line(" ↑↓:select  Enter:switch  Esc:cancel", fg(Color::Gray)),
                      Rect{inner.x, static_cast<uint16_t>(inner.bottom() - 1), inner.width, 1}, buf);
}

}  // namespace

std::string fmt_value(std::optional<double> value) {
    return value ? fmt::format("{:.2f}", *value) : std::string("--");
}

ColoredText fmt_colored(std::optional<double> value) {
    if (!value) return {"--", Color::DarkGray};
    const bool non_negative = *value >= 0.0;  // false for NaN too
    return {fmt_value(value), non_negative ? Color::Green : Color::Red};
}

Rect popup_rect(uint16_t width, uint16_t height, const Rect& r) {
    const uint16_t w = std::min(width, r.width);
    const uint16_t h = std::min(height, r.height);
    const uint16_t x = r.width >= width ? static_cast<uint16_t>(r.x + (r.width - width) / 2) : r.x;
    const uint16_t y = r.height >= height ? static_cast<uint16_t>(r.y + (r.height - height) / 2) : r.y;
    return Rect{x, y, w, h};
}

std::string short_key(const std::string& key) {
    auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    return replace_all(replace_all(replace_all(key, "Shift+", "S-"), "Alt+", "M-"), "Ctrl+", "C-");
}

std::string action_label(const HotkeyBinding& binding) {
    const int64_t count = binding.quantity ? truncated_quantity(*binding.quantity) : 1;
    if (binding.action == "limit_buy") return fmt::format("buy×{}", count);
    if (binding.action == "limit_sell") return fmt::format("sell×{}", count);
    if (binding.action == "close_half") return "½close";
    if (binding.action == "close_position") return "close";
    return binding.action;
}

void render(term::Frame& frame, App& app) {
    term::Buffer& buf = frame.buffer();
    const Rect area = frame.area();
    const auto rows = Layout::vertical({Constraint::length(1), Constraint::length(4), Constraint::length(1),
                                        Constraint::min(6), Constraint::length(1)})
                          .split(area);
    render_header(app, rows[0], buf);
    render_metrics(app, rows[1], buf);
    render_symbol_line(app, rows[2], buf);
    // Positions 40 %, Orders the rest (60 % give or take the rounding), so no row is left unused.
    const auto tables = Layout::vertical({Constraint::percentage(40), Constraint::min(0)}).split(rows[3]);
    render_positions(app, tables[0], buf);
    render_orders(app, tables[1], buf);
    render_footer(app, rows[4], buf);

    switch (app.mode) {
        case Mode::Normal:
            break;
        case Mode::AccountSwitcher:
            render_account_switcher(app, area, buf);
            break;
        case Mode::OrderEntry: {
            const uint16_t width = std::min<uint16_t>(area.width >= 4 ? area.width - 4 : 0, 86);
            render_order_entry(app, popup_frame(popup_rect(width, 8, area), " Order Entry ", buf), buf);
            break;
        }
        case Mode::ConfigEditor: {
            const uint16_t width = std::min<uint16_t>(area.width, 66);
            render_config_editor(app, popup_frame(popup_rect(width, 16, area), " Configuration ", buf), buf);
            break;
        }
    }
}

}  // namespace quorvane::tui
