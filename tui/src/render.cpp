/*
 * Draws the whole trading screen from App on each frame. The parts are a header line, a two-row
 * metrics box, the active-symbol line, the positions and orders tables, and the footer, followed
 * by any popup the current mode opens. render splits the area and calls each part in that order,
 * so popups drawn last cover the tables. Each table fits its columns to the box width by trying
 * column sets from most to least complete. Hints and then the time's seconds are dropped before
 * any value is cut. Realized P&L is recomputed from the session's orders on every call.
 */
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "column_fit.h"
#include "connection.h"
#include "fit_text.h"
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
#include "term/width.h"
#include "theme.h"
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


// The selection-bar style shared by the highlighted row of both tables.
const Style HIGHLIGHT = on(Color::White, Color::Blue).with_bold();

// Uses the live session's broker name, else the name kept while reconnecting. Otherwise it reads
// the configured type, where any type but DxTrade shows as IBKR.
std::string broker_label(const App& app) {
    if (const Session* session = app.session()) return session->broker_name();
    if (const Reconnecting* reconnecting = app.reconnect_state()) return reconnecting->broker_name;
    return app.config.broker.broker_type == BrokerType::DxTrade ? "dxTrade" : "IBKR";
}

// The line holds a broker badge, the account text, then exactly one connection badge. The badge is
// chosen in the order connecting, reconnecting, disconnected, connected. The three warning marks
// are added only after the connected badge.
void render_header(const App& app, const Rect& area, term::Buffer& buf) {
    std::vector<Span> spans;
    spans.emplace_back(fmt::format(" {} ", broker_label(app)), on(Color::Black, Color::Cyan).with_bold());

    std::string account_text;
    if (const auto& current = app.state.current_account) {
        // Shows the account code when present, otherwise the account id.
        const std::string& code = current->accountCode ? *current->accountCode : current->id;
        // paperMoney is optional. Only an explicit true reads PAPER, so false and absent both show
        // LIVE.
        const char* kind = current->paperMoney == true ? "PAPER" : "LIVE";
        // The hint appears only with two or more accounts: 3 accounts give "  (3 accounts —
        // a:switch)".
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
    } else if (const Reconnecting* reconnecting = app.reconnect_state()) {
        // The countdown reads the clock here, so its text changes between frames without any other
        // change.
        spans.emplace_back(reconnect_mark(*reconnecting, ReconnectClock::now()),
                           on(Color::Black, Color::Yellow).with_bold());
    } else if (!session) {
        spans.emplace_back(" DISCONNECTED ", on(Color::White, Color::Red).with_bold());
    } else {
        spans.emplace_back(" CONNECTED ", on(Color::Black, Color::Green).with_bold());
        if (session->stream_ended) {
            spans.emplace_back(" ");
            spans.emplace_back(STREAM_ENDED_MARK, on(Color::White, Color::Magenta).with_bold());
        }
        if (session->broker_link_down) {
            spans.emplace_back(" ");
            spans.emplace_back(BROKER_LINK_DOWN_MARK, on(Color::White, Color::Magenta).with_bold());
        }
        if (session->order_log_failed) {
            spans.emplace_back(" ");
            spans.emplace_back(ORDER_LOG_FAILED_MARK, on(Color::White, Color::Magenta).with_bold());
        }
    }
    term::render_line(Line(std::move(spans)), area, buf);
}

// Each value reaches the optional metrics through a pointer to member. Absent metrics and absent
// fields alike render as "--".
void render_metrics(const App& app, const Rect& area, term::Buffer& buf) {
    const auto block = term::Block::bordered().with_border_style(fg(Color::Gray));
    block.render(area, buf);
    const auto rows = Layout::vertical({Constraint::length(1), Constraint::length(1)}).split(block.inner(area));

    const std::optional<AccountMetrics>& m = app.state.metrics;
    auto member = [&](std::optional<double> AccountMetrics::*field) -> std::optional<double> {
        return m ? (*m).*field : std::nullopt;
    };
    // Balances show in bold white whatever their sign. colored_value gives P&L figures
    // fmt_colored's green or red.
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

// With no active symbol the line shows a hint. Otherwise it shows the symbol, the delayed marker,
// its quote or "no quote", and the configured hotkeys.
void render_symbol_line(const App& app, const Rect& area, term::Buffer& buf) {
    if (!app.active_symbol) {
        term::render_line(
            Line("  navigate to a position or order — that symbol becomes active for hotkeys", fg(Color::DarkGray)),
            area, buf);
        return;
    }
    const std::string& symbol = *app.active_symbol;
    std::vector<Span> spans{Span("  "), Span(symbol, fg_bold(Color::White))};
    auto quote = app.state.quotes.find(symbol);
    // Prices from a feed without a live subscription are marked as such.
    if (quote != app.state.quotes.end() && quote->second.delayed == true) {
        spans.emplace_back(" (delayed)", fg(Color::Yellow));
    }
    spans.emplace_back("  ");
    if (quote != app.state.quotes.end()) {
        append_quote_spans(spans, quote->second, Color::DarkGray);
    } else {
        spans.emplace_back("no quote", fg(Color::DarkGray));
        spans.emplace_back("  ");
    }
    // Hotkeys follow a vertical bar, two blanks apart, each as its shortened key, a colon and its
    // action label.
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

// The title carries the row count. Only the focused table names the Tab key and gets a cyan
// border.
term::Block table_block(const std::string& name, size_t count, bool focused) {
    const std::string title = focused ? fmt::format(" {} ({}) — Tab:switch ", name, count)
                                      : fmt::format(" {} ({}) ", name, count);
    return term::Block::bordered()
        .with_border_style(fg(focused ? Color::Cyan : Color::Gray))
        .with_title(Line(title));
}

// One bold yellow header cell per name, in the order given.
term::Row header_row(std::vector<const char*> names) {
    std::vector<Line> cells;
    for (const char* name : names) cells.emplace_back(name);
    return term::Row(std::move(cells), fg_bold(Color::Yellow));
}

// Which columns a table shows and how wide each is.
struct ColumnPlan {
    // Indexes into the per-column arrays (content widths, shares, header names, row cells);
    // lengths runs parallel to columns.
    std::vector<size_t> columns;  // indexes of the columns shown, left to right
    std::vector<uint16_t> lengths;
};

// `content` and `shares` are indexed by column.
std::vector<ColumnNeed> column_needs(const std::vector<size_t>& columns, const std::vector<uint16_t>& content,
                                     const std::vector<uint16_t>& shares) {
    // Collects the content width and share of each shown column, in plan order, for the fitting
    // functions.
    std::vector<ColumnNeed> out;
    for (size_t c : columns) out.push_back(ColumnNeed{content[c], shares[c]});
    return out;
}

// The columns with every value whole, if they fit the inner width.
std::optional<ColumnPlan> fit_plan(const std::vector<size_t>& columns, const std::vector<uint16_t>& content,
                                   const std::vector<uint16_t>& shares, uint16_t inner_width) {
    // An empty result means this column set cannot show every value whole in this width.
    auto lengths = fit_columns(column_needs(columns, content, shares), inner_width, 1);
    if (!lengths) return std::nullopt;
    return ColumnPlan{columns, std::move(*lengths)};
}

// The first of `candidates` (column sets, most complete first) whose values
// all fit; when none does, the last one with its widest columns cut.
ColumnPlan plan_columns(const std::vector<std::vector<size_t>>& candidates, const std::vector<uint16_t>& content,
                        const std::vector<uint16_t>& shares, uint16_t inner_width) {
    for (const auto& columns : candidates) {
        if (auto plan = fit_plan(columns, content, shares, inner_width)) return std::move(*plan);
    }
    // candidates must not be empty, since its last entry is taken when none fits. squeeze_columns
    // then gives that set widths that cut values to fit.
    const auto& last = candidates.back();
    return ColumnPlan{last, squeeze_columns(column_needs(last, content, shares), inner_width, 1)};
}

// Display cells of the text, clamped to 65535 to fit uint16_t.
uint16_t cell_width(std::string_view text) {
    return static_cast<uint16_t>(std::min<size_t>(term::display_width(text), UINT16_MAX));
}

// The cells of a row in plan order.
std::vector<Line> pick(std::vector<Line> cells, const ColumnPlan& plan) {
    std::vector<Line> out;
    // Each shown column's cell is moved out of `cells`, so a plan must not name one column twice.
    for (size_t c : plan.columns) out.push_back(std::move(cells[c]));
    return out;
}

// Headers for the shown columns only, in plan order, so they line up with the picked cells.
term::Row plan_header(const std::vector<const char*>& names, const ColumnPlan& plan) {
    std::vector<const char*> shown;
    for (size_t c : plan.columns) shown.push_back(names[c]);
    return header_row(shown);
}

// Inner width of a bordered table box.
uint16_t boxed_width(const Rect& area) { return area.width >= 2 ? static_cast<uint16_t>(area.width - 2) : 0; }

// Column indexes of the positions table; P_COLUMNS is their count and sizes the per-column arrays.
enum PositionColumn : size_t { P_SYMBOL, P_QTY, P_COST, P_COST_BASIS, P_HINT, P_COLUMNS };

// Builds every cell text once and widens each column's content width to its widest text, headers
// included. It then plans the columns and builds rows on demand through row_at.
void render_positions(App& app, const Rect& area, term::Buffer& buf) {
    const bool focused = !app.focus_orders;
    const std::vector<Position>& positions = app.state.positions;
    const std::vector<const char*> headers = {"Symbol", "Qty", "Cost", "Cost Basis", ""};

    std::vector<std::array<std::string, P_COLUMNS>> texts;
    texts.reserve(positions.size());
    std::vector<uint16_t> content(P_COLUMNS, 0);
    for (size_t c = 0; c < P_COLUMNS; ++c) content[c] = cell_width(headers[c]);
    for (const Position& position : positions) {
        // A missing quantity counts as 0, which shows "0.0" and hides the close hint.
        const double quantity = position.quantity.value_or(0.0);
        // A position with neither symbol nor position code shows "?". The close hint appears only
        // in the focused table and only for a nonzero quantity.
        texts.push_back({position_symbol(position).value_or("?"), fmt::format("{:.1f}", quantity),
                         fmt_value(position.cost), fmt_value(position.costBasis),
                         focused && quantity != 0.0 ? "x:close" : ""});
        for (size_t c = 0; c < P_COLUMNS; ++c) content[c] = std::max(content[c], cell_width(texts.back()[c]));
    }
    // Too narrow for every value: the "x:close" hint goes first (the footer
    // names the key too); only then are values cut.
    const ColumnPlan plan = plan_columns({{P_SYMBOL, P_QTY, P_COST, P_COST_BASIS, P_HINT},
                                          {P_SYMBOL, P_QTY, P_COST, P_COST_BASIS}},
                                         content, {28, 15, 20, 22, 15}, boxed_width(area));

    auto row_at = [&](size_t index) {
        const Position& position = positions[index];
        const auto& text = texts[index];
        // The symbol turns cyan when its shown text equals the active symbol.
        const bool active = app.active_symbol && *app.active_symbol == text[P_SYMBOL];
        const double quantity = position.quantity.value_or(0.0);
        // Quantity is green when zero or positive, red when negative.
        return term::Row(pick(
            {
                Line(text[P_SYMBOL], fg_bold(active ? Color::Cyan : Color::White)),
                Line(text[P_QTY], fg_bold(quantity >= 0 ? Color::Green : Color::Red)),
                Line(text[P_COST], fg(Color::White)),
                Line(text[P_COST_BASIS], fg(Color::White)),
                Line(text[P_HINT], fg(Color::Gray)),
            },
            plan));
    };
    const auto table = term::Table()
                           .with_column_lengths(plan.lengths)
                           .with_row_source(positions.size(), row_at)
                           .with_header(plan_header(headers, plan))
                           .with_block(table_block("Positions", positions.size(), focused))
                           .with_highlight_style(HIGHLIGHT);
    // The table state is kept in App and passed mutably, which is why App is not const here.
    table.render(area, buf, app.positions_table);
}

// transactionTime, else issueTime, else nothing.
const std::string* order_time(const Order& order) {
    // The pointer refers into `order` and is valid only as long as the order is.
    return order.transactionTime ? &*order.transactionTime : order.issueTime ? &*order.issueTime : nullptr;
}

// The order's time: the time of day of an ISO 8601 timestamp ("14:03:22",
// or "14:03" without seconds), any shorter text whole, or "--".
std::string time_cell(const Order& order, bool seconds) {
    // Any text of 19 or more characters is cut from index 11 without checking its format.
    const std::string* time = order_time(order);
    if (!time) return "--";
    if (time->size() >= 19) return time->substr(11, seconds ? 8 : 5);
    return *time;
}

// Cells time_cell takes, counted without building the text.
uint16_t time_width(const Order& order, bool seconds) {
    const std::string* time = order_time(order);
    // 2 is the width of "--", which time_cell shows when there is no time. This counting must
    // match time_cell, or the Time column is sized wrong.
    if (!time) return 2;
    if (time->size() >= 19) return cell_width(std::string_view(*time).substr(11, seconds ? 8 : 5));
    return cell_width(*time);
}

// Column indexes of the orders table; O_COLUMNS is their count.
enum OrderColumn : size_t {
    O_SYMBOL, O_SIDE, O_TYPE, O_QTY, O_LIMIT, O_FILL, O_PNL, O_STATUS, O_TIME, O_HINT, O_COLUMNS
};

// Cells taken by `text`, or by "?" when absent.
uint16_t text_width(const std::optional<std::string>& text) { return text ? cell_width(*text) : 1; }

// Width of `value` printed with `decimals` decimals, clamped to uint16_t.
uint16_t fixed_width(double value, int decimals) {
    return static_cast<uint16_t>(std::min<size_t>(fixed_text_width(value, decimals), UINT16_MAX));
}

// Two cells for "--", the text fmt_value gives an absent value.
uint16_t value_width(std::optional<double> value) { return value ? fixed_width(*value, 2) : 2; }

// Sorts the session's orders for display and computes realized P&L over them. Column widths come
// from every order, then a column plan is picked, and only rows in view are built.
void render_orders(App& app, const Rect& area, term::Buffer& buf) {
    const bool focused = app.focus_orders;
    const std::vector<const Order*> orders = sorted_order_refs(app.session_orders);
    // The map is keyed by order_key, which row_at uses to find a row's P&L.
    const auto pnl_by_key = realized_pnl_by_order(orders);
    auto text_or = [](const std::optional<std::string>& text) { return text ? *text : std::string("?"); };
    const std::vector<const char*> headers = {"Symbol", "Side", "Type",   "Qty",  "Limit",
                                              "Fill",   "P&L",  "Status", "Time", ""};

    // The columns are sized from every order, so they do not move while the
    // list scrolls; the widths are counted without building the texts,
    // which are made only for the rows in view. The Time column is counted
    // with and without the seconds.
    std::vector<uint16_t> content(O_COLUMNS, 0);
    for (size_t c = 0; c < O_COLUMNS; ++c) content[c] = cell_width(headers[c]);
    auto widen = [&](size_t column, uint16_t width) { content[column] = std::max(content[column], width); };
    uint16_t short_time = content[O_TIME];
    for (const Order* order : orders) {
        widen(O_SYMBOL, text_width(order->instrument));
        widen(O_SIDE, text_width(order->side));
        widen(O_TYPE, text_width(order->type));
        // Quantity shows without its sign, so the width comes from the absolute value; absent
        // counts as 0.0.
        widen(O_QTY, fixed_width(std::fabs(order->quantity.value_or(0.0)), 1));
        widen(O_LIMIT, value_width(order->limitPrice));
        widen(O_FILL, value_width(order->averagePrice));
        widen(O_STATUS, text_width(order->status));
        widen(O_TIME, time_width(*order, true));
        short_time = std::max(short_time, time_width(*order, false));
        // The hint column widens only while the table is focused and some order is not final.
        // Otherwise it keeps the width of its empty header, 0.
        if (focused && !is_final_status(order->status)) widen(O_HINT, cell_width("x:cancel"));
    }
    // Zero and gains get a "+" prefix, hence the extra cell: 12.50 takes 5 cells and "+12.50"
    // takes 6.
    for (const auto& [key, pnl] : pnl_by_key) widen(O_PNL, static_cast<uint16_t>(fixed_width(pnl, 2) + (pnl >= 0)));

    // Too narrow for every value, the least useful goes first: the
    // "x:cancel" hint (the footer names the key too), then the time's
    // seconds, then the Time column. Only then are values cut.
    const std::vector<size_t> all = {O_SYMBOL, O_SIDE, O_TYPE, O_QTY, O_LIMIT, O_FILL, O_PNL, O_STATUS, O_TIME, O_HINT};
    // no_hint drops the last column; no_time drops the last two, Time and the hint.
    const std::vector<size_t> no_hint(all.begin(), all.end() - 1);
    const std::vector<size_t> no_time(all.begin(), all.end() - 2);
    // Shares in column order, from 10 for the symbol to 10 for the hint.
    const std::vector<uint16_t> shares = {10, 7, 7, 7, 8, 8, 9, 12, 12, 10};
    std::vector<uint16_t> short_content = content;
    // Used only by the fallback plans, where times lose their seconds.
    short_content[O_TIME] = short_time;
    const uint16_t inner_width = boxed_width(area);
    // First all columns are tried with seconds, then all but the hint. If either fits, times keep
    // their seconds. Otherwise no_hint is tried with short times, then no_time, and no_time is
    // squeezed when nothing fits.
    std::optional<ColumnPlan> with_seconds = fit_plan(all, content, shares, inner_width);
    if (!with_seconds) with_seconds = fit_plan(no_hint, content, shares, inner_width);
    const bool seconds = with_seconds.has_value();
    const ColumnPlan plan = with_seconds ? std::move(*with_seconds)
                                         : plan_columns({no_hint, no_time}, short_content, shares, inner_width);

    // Rows are built only for the part of the list in view.
    auto row_at = [&](size_t index) {
        const Order& order = *orders[index];
        // A row with no key, or whose key is not in the map, keeps an empty P&L cell.
        Line pnl_cell("", fg(Color::Gray));
        if (auto key = order_key(order)) {
            auto pnl = pnl_by_key.find(*key);
            if (pnl != pnl_by_key.end()) {
                // Zero counts as a gain: 0 shows "+0.00" in green.
                pnl_cell = pnl->second >= 0 ? Line(fmt::format("+{:.2f}", pnl->second), fg(Color::Green))
                                            : Line(fmt::format("{:.2f}", pnl->second), fg(Color::Red));
            }
        }
        const std::string quantity = fmt::format("{:.1f}", std::fabs(order.quantity.value_or(0.0)));
        // Final orders are grayed as a whole, show their P&L, and never carry the cancel hint.
        if (is_final_status(order.status)) {
            return term::Row(pick({Line(text_or(order.instrument)), Line(text_or(order.side)),
                                   Line(text_or(order.type)), Line(quantity), Line(fmt_value(order.limitPrice)),
                                   Line(fmt_value(order.averagePrice)), pnl_cell, Line(text_or(order.status)),
                                   Line(time_cell(order, seconds)), Line("")},
                                  plan),
                             fg(Color::Gray));
        }
        // Open orders always show an empty P&L cell, and the cancel hint on every row while the
        // table is focused.
        const Style white = fg(Color::White);
        // The side is green only when it equals "BUY"; any other side, or none, is red.
        return term::Row(pick({Line(text_or(order.instrument), white),
                               Line(text_or(order.side), fg_bold(order.side == "BUY" ? Color::Green : Color::Red)),
                               Line(text_or(order.type), white), Line(quantity, white),
                               Line(fmt_value(order.limitPrice), white), Line(fmt_value(order.averagePrice), white),
                               Line("", fg(Color::Gray)), Line(text_or(order.status), fg(Color::Cyan)),
                               Line(time_cell(order, seconds), white),
                               Line(focused ? "x:cancel" : "", fg(Color::Gray))},
                              plan));
    };
    // The title counts app.session_orders directly, not the sorted list.
    const auto table = term::Table()
                           .with_column_lengths(plan.lengths)
                           .with_row_source(orders.size(), row_at)
                           .with_header(plan_header(headers, plan))
                           .with_block(table_block("Orders", app.session_orders.size(), focused))
                           .with_highlight_style(HIGHLIGHT);
    table.render(area, buf, app.orders_table);
}

// The footer, by priority: the status (the program's answer to the trader)
// first, cut with "…" only when longer than the line; then as many whole
// key-help entries as fit; then the version, only when all of the help
// fits and a blank is left before it.
void render_footer(const App& app, const Rect& area, term::Buffer& buf) {
    // Help text by state: reconnecting first, then not connected (connecting or idle), then
    // connected. Entries are separated by exactly two blanks, which the loop below splits on.
    const char* help = app.reconnecting() ? "reconnecting…  c:retry now  d:stop  q:quit"
                       : !app.connected() ? (app.connecting() ? "connecting…  q:quit" : "c:connect  Esc:config  q:quit")
                                   : "↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  "
                                     "Esc:config  q:quit";
    const size_t width = area.width;
    std::vector<Span> spans;
    size_t used = 0;
    if (!app.status.empty()) {
        // The status is cut to the width minus its two padding blanks, so the padded status never
        // exceeds the line.
        const std::string status = fmt::format(" {} ", fit_with_ellipsis(app.status, width >= 2 ? width - 2 : 0));
        used = term::display_width(status);
        spans.emplace_back(status, on(Color::White, Color::DarkGray));
    }
    // Entries are separated by two blanks; before the first one: one blank
    // at the line's start, two after the status.
    const char* lead = app.status.empty() ? " " : "  ";
    std::string shown;
    bool whole_help = true;
    // Adds whole entries while they fit. The first one that would overflow stops the loop, so no
    // later, shorter entry is added out of order. With width 30 and no status, " c:connect" (10),
    // "  Esc:config" (12) and "  q:quit" (8) sum to exactly 30 and all fit.
    for (std::string_view rest = help; !rest.empty();) {
        const size_t cut = rest.find("  ");
        // lead applies only to the first entry, recognised by shown still being empty.
        const std::string piece = (shown.empty() ? lead : "  ") + std::string(rest.substr(0, cut));
        // The last entry has no separator after it; npos empties the rest and ends the loop.
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
        const size_t piece_width = term::display_width(piece);
        if (used + piece_width > width) {
            whole_help = false;
            break;
        }
        shown += piece;
        used += piece_width;
    }
    if (!shown.empty()) spans.emplace_back(shown, fg(Color::Gray));
    term::render_line(Line(std::move(spans)), area, buf);

    const std::string version = fmt::format("v{} ", version_text());
    // The version is drawn right-aligned over the same line. It needs whole help and one spare
    // blank before it, so it never overlaps the status or the help.
    if (whole_help && used + 1 + term::display_width(version) <= width) {
        term::render_line(Line(version, fg(Color::DarkGray)).aligned(term::Alignment::Right), area, buf);
    }
}

// Clears the popup area and draws its frame; returns the inner area.
Rect popup_frame(const Rect& popup, const char* title, term::Buffer& buf) {
    // Clearing first erases the tables underneath, so nothing of them shows inside the popup.
    term::Clear{}.render(popup, buf);
    const auto block = term::Block::bordered().with_border_style(fg(Color::Cyan)).with_title(Line(title));
    block.render(popup, buf);
    return block.inner(popup);
}

void render_account_switcher(const App& app, const Rect& area, term::Buffer& buf) {
    const auto& accounts = app.state.accounts;
    const uint16_t width = std::min<uint16_t>(area.width, 50);
    // The height is the account count plus 4 (two border rows, a blank row and the help line) when
    // the area is that tall.
    const uint16_t height = static_cast<uint16_t>(std::min<size_t>(area.height, accounts.size() + 4));
    const Rect inner = popup_frame(popup_rect(width, height, area), " Switch Account ", buf);
    if (inner.height == 0) return;
    // The last inner row is kept for the help line, and accounts past the rows that remain are not
    // drawn.
    const size_t list_rows = inner.height - 1u;
    for (size_t i = 0; i < accounts.size() && i < list_rows; ++i) {
        const Account& account = accounts[i];
        // The current account is matched by id and marked with a bullet; the cursor row gets the
        // cyan bar.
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
    // The help line always takes the last inner row.
    term::render_line(Line(" ↑↓:select  Enter:switch  Esc:cancel", fg(Color::Gray)),
                      Rect{inner.x, static_cast<uint16_t>(inner.bottom() - 1), inner.width, 1}, buf);
}

}  // namespace

// Two decimals, or "--" when absent: 1234.5 shows "1234.50".
std::string fmt_value(std::optional<double> value) {
    return value ? fmt::format("{:.2f}", *value) : std::string("--");
}

ColoredText fmt_colored(std::optional<double> value) {
    // An absent value is a dark-gray "--"; zero counts as non-negative and shows green.
    if (!value) return {"--", Color::DarkGray};
    const bool non_negative = *value >= 0.0;  // false for NaN too
    return {fmt_value(value), non_negative ? Color::Green : Color::Red};
}

// Centers a width×height box in r. Along an axis where r is smaller, the box is clamped to r and
// starts at r's edge. For r at x 0 with width 100, a popup 50 wide starts at x 25.
Rect popup_rect(uint16_t width, uint16_t height, const Rect& r) {
    const uint16_t w = std::min(width, r.width);
    const uint16_t h = std::min(height, r.height);
    const uint16_t x = r.width >= width ? static_cast<uint16_t>(r.x + (r.width - width) / 2) : r.x;
    const uint16_t y = r.height >= height ? static_cast<uint16_t>(r.y + (r.height - height) / 2) : r.y;
    return Rect{x, y, w, h};
}

std::string short_key(const std::string& key) {
    auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement is never scanned again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    // Shift is shortened first, then Alt, then Ctrl: "Ctrl+Shift+X" becomes "C-S-X".
    return replace_all(replace_all(replace_all(key, "Shift+", "S-"), "Alt+", "M-"), "Ctrl+", "C-");
}

std::string action_label(const HotkeyBinding& binding) {
    // The count is the binding's quantity as truncated_quantity gives it, or 1 when there is none.
    // An unknown action shows its raw name.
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
    // Row heights: header 1, metrics 4 (box border plus two lines), symbol 1, tables at least 6,
    // footer 1; the tables take whatever is left.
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

    // Popups come after every table so they cover them; Normal draws none.
    switch (app.mode) {
        case Mode::Normal:
            break;
        case Mode::AccountSwitcher:
            render_account_switcher(app, area, buf);
            break;
        case Mode::OrderEntry: {
            // Order entry is 4 narrower than the screen, at most 86 wide and 8 tall.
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
    // The theme is applied last, to the finished buffer, so it reaches every cell drawn above,
    // popups included.
    apply_theme(buf, app.theme);
}

}  // namespace quorvane::tui
