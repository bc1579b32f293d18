/*
 * Tests the TUI renderer by drawing an App into an off-screen term::Buffer and reading single
 * cells back by text, colour and boldness. Each test builds an App with make_app, changes only the
 * fields it needs, calls draw, and then looks up text with find_text or whole rows with row_text.
 * No state is shared between tests: every draw fills a fresh buffer. Pure helpers (value
 * formatting, popup placement, hotkey labels) are tested directly without drawing.
 */
#include "render.h"

#include <cmath>

#include <gtest/gtest.h>

#include "quorvane/memory_credential_store.h"
#include "quorvane/version.h"
#include "support/manual_runner.h"
#include "support/scripted_broker.h"
#include "term/buffer.h"
#include "term/frame.h"

namespace quorvane::tui {
namespace {

using quorvane::testing::ScriptedHandle;
using term::Color;

// Only the broker URL is set; everything else keeps Config's defaults, including the default
// hotkeys whose legend the symbol-line test expects.
Config minimal_config() {
    Config config;
    config.broker.base_url = "https://broker.test";
    return config;
}

// An App whose credentials live in memory.
App make_app(Config config = minimal_config()) {
    return App(std::move(config), std::make_shared<MemoryCredentialStore>());
}

// The buffer covers width×height from the origin, so with the default height of 30 the footer is
// row 29 and the symbol line is row 5.
term::Buffer draw(App& app, uint16_t width = 120, uint16_t height = 30) {
    term::Buffer buf(term::Rect{0, 0, width, height});
    term::Frame frame(buf);
    render(frame, app);
    return buf;
}

// Where `text` starts on screen: the first cell whose symbols, read along the
// row, spell it.
struct Position2D {
    uint16_t x, y;
};
// Scans row by row from from_row, left to right, and returns the first cell where the run of
// symbols begins with text. Rows above from_row are skipped, so an earlier copy of the text, such
// as the active symbol on the symbol line, can be passed over.
std::optional<Position2D> find_text(const term::Buffer& buf, const std::string& text, uint16_t from_row = 0) {
    const term::Rect area = buf.area();
    for (uint16_t y = from_row; y < area.bottom(); ++y) {
        for (uint16_t x = area.x; x < area.right(); ++x) {
            std::string run;
            // The run stops once it holds at least as many bytes as text; a multi-byte symbol such
            // as "┌" or "●" can push it past that, which is why the next line tests for a prefix
            // rather than for equality.
            for (uint16_t k = x; k < area.right() && run.size() < text.size(); ++k) run += buf.at(k, y).symbol;
            if (run.rfind(text, 0) == 0) return Position2D{x, y};
        }
    }
    return std::nullopt;
}

// The row keeps its trailing blanks; tests that compare whole rows trim them first or compare only
// a prefix.
std::string row_text(const term::Buffer& buf, uint16_t y) { return buf.lines().at(y); }

TEST(RenderHelpersTest, FormatsAndColours) {
    EXPECT_EQ(fmt_value(std::nullopt), "--");
    EXPECT_EQ(fmt_value(1234.5), "1234.50");
    // The sign comes from the value, not from the rounded text, so -0.004 prints as "-0.00".
    EXPECT_EQ(fmt_value(-0.004), "-0.00");
    struct Case {
        std::optional<double> value;
        std::string text;
        Color color;
    };
    // Zero counts as a gain (green), NaN as a loss (red), and a missing value is dark gray.
    const Case cases[] = {{std::nullopt, "--", Color::DarkGray}, {0.0, "0.00", Color::Green},
                          {2.5, "2.50", Color::Green},           {-2.5, "-2.50", Color::Red},
                          {std::nan(""), "nan", Color::Red}};
    for (const Case& c : cases) {
        const ColoredText colored = fmt_colored(c.value);
        EXPECT_EQ(colored.color, c.color) << c.text;
        // NaN's text depends on how the library formats it, so only its colour is checked.
        if (c.value && !std::isnan(*c.value)) {
            EXPECT_EQ(colored.text, c.text);
        }
    }
}

TEST(RenderHelpersTest, PopupRectCentresAndClips) {
    const term::Rect area{0, 0, 40, 20};
    // Centred with halves rounded down: (40-36)/2 = 2 across and (20-8)/2 = 6 down; a popup larger
    // than the area is clipped to the whole area.
    EXPECT_EQ(popup_rect(36, 8, area), (term::Rect{2, 6, 36, 8}));
    EXPECT_EQ(popup_rect(50, 30, area), (term::Rect{0, 0, 40, 20}));
    // Offsets count from the area's corner: 10 + (20-7)/2 = 16 and 5 + (10-3)/2 = 8, with the
    // half-cells dropped.
    EXPECT_EQ(popup_rect(7, 3, term::Rect{10, 5, 20, 10}), (term::Rect{16, 8, 7, 3}));  // remainders dropped
}

TEST(RenderHelpersTest, HotkeyLegendLabels) {
    // Each modifier shortens to one letter (Ctrl to C, Alt to M, Shift to S), and the key itself
    // keeps its case.
    EXPECT_EQ(short_key("Shift+C"), "S-C");
    EXPECT_EQ(short_key("Ctrl+Alt+Shift+x"), "C-M-S-x");
    struct Case {
        std::string action;
        std::optional<double> quantity;
        std::string label;
    };
    // Buy and sell quantities truncate toward zero (2.9 becomes 2, -1.5 becomes -1); a missing
    // quantity shows 1, NaN shows 0, and 1e300 stops at the largest 64-bit integer. The close and
    // flatten labels ignore the quantity.
    const Case cases[] = {
        {"limit_buy", 2.9, "buy×2"},        {"limit_buy", std::nullopt, "buy×1"},
        {"limit_sell", -1.5, "sell×-1"},    {"limit_sell", std::nan(""), "sell×0"},
        {"limit_buy", 1e300, "buy×9223372036854775807"},
        {"close_half", std::nullopt, "½close"}, {"close_position", 3.0, "close"}, {"flatten", 1.0, "flatten"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action_label(HotkeyBinding{"K", c.action, c.quantity, std::nullopt}), c.label) << c.action;
    }
}

TEST(RenderTest, DisconnectedScreen) {
    App app = make_app();
    const term::Buffer buf = draw(app);
    // Row 0 is the header: the broker name, the connect hint, then the red bold badge.
    EXPECT_EQ(row_text(buf, 0).rfind(" dxTrade   press c to connect   DISCONNECTED ", 0), 0u) << row_text(buf, 0);
    const auto badge = find_text(buf, " DISCONNECTED ");
    ASSERT_TRUE(badge);
    EXPECT_EQ(buf.at(badge->x, 0).bg, Color::Red);
    EXPECT_TRUE(buf.at(badge->x, 0).bold);
    // The footer holds the key help on the left and ends with "v<version> " at the right edge.
    EXPECT_EQ(row_text(buf, 29).rfind(" c:connect  Esc:config  q:quit", 0), 0u);
    const std::string version = "v" + std::string(version_text()) + " ";
    EXPECT_EQ(row_text(buf, 29).substr(row_text(buf, 29).size() - version.size()), version);
}

TEST(RenderTest, MissingMetricsShowDashesInTheirColours) {
    App app = make_app();
    const term::Buffer buf = draw(app);
    const auto equity = find_text(buf, "Equity --");
    const auto open_pl = find_text(buf, "Open P&L --");
    const auto day = find_text(buf, "Day RPL --");
    ASSERT_TRUE(equity && open_pl && day);
    // The offsets skip each label and its blank ("Equity " is 7 cells, "Open P&L " 9, "Day RPL "
    // 8), landing on the first dash of the value.
    const auto& equity_value = buf.at(equity->x + 7, equity->y);
    EXPECT_EQ(equity_value.fg, Color::White);
    EXPECT_TRUE(equity_value.bold);
    EXPECT_EQ(buf.at(equity->x, equity->y).fg, Color::Gray);  // the label
    EXPECT_EQ(buf.at(open_pl->x + 9, open_pl->y).fg, Color::DarkGray);
    EXPECT_EQ(buf.at(day->x + 8, day->y).fg, Color::DarkGray);
}

TEST(RenderTest, ConnectedHeaderAndAccountHint) {
    App app = make_app();
    app.connection = quorvane::testing::manual_session(std::make_shared<ScriptedHandle>("dxtrade"), nullptr);
    app.state.accounts = {testing::paper_account("A1")};
    app.state.current_account = app.state.accounts[0];
    // Once connected, the header takes the handle's name, followed by the current account's id and
    // its kind.
    EXPECT_EQ(row_text(draw(app), 0).rfind(" dxtrade   A1  PAPER   CONNECTED ", 0), 0u);

    app.state.accounts.push_back(testing::live_account("B2"));
    // A second account adds the count and the key that opens the switcher.
    EXPECT_NE(row_text(draw(app), 0).find("A1  PAPER  (2 accounts — a:switch)"), std::string::npos);
}

TEST(RenderTest, AnEndedStreamIsMarkedBesideTheBadge) {
    App app = make_app();
    app.connection = quorvane::testing::manual_session(std::make_shared<ScriptedHandle>("dxtrade"), nullptr);
    app.session()->stream_ended = true;
    const term::Buffer buf = draw(app);
    EXPECT_NE(row_text(buf, 0).find(" CONNECTED   STREAM ENDED "), std::string::npos) << row_text(buf, 0);
    const auto mark = find_text(buf, "STREAM ENDED");
    ASSERT_TRUE(mark);
    EXPECT_EQ(buf.at(mark->x, mark->y).bg, Color::Magenta);
    EXPECT_TRUE(buf.at(mark->x, mark->y).bold);

    // Only a live session carries the mark: once disconnected it is gone.
    app.connection = Disconnected{};
    EXPECT_EQ(row_text(draw(app), 0).find("STREAM ENDED"), std::string::npos);
}

TEST(RenderTest, AFailedOrderLogIsMarkedBesideTheBadge) {
    App app = make_app();
    app.connection = quorvane::testing::manual_session(std::make_shared<ScriptedHandle>("dxtrade"), nullptr);
    app.session()->order_log_failed = true;
    EXPECT_NE(row_text(draw(app), 0).find(" CONNECTED   NO ORDER LOG "), std::string::npos);
    app.session()->stream_ended = true;
    EXPECT_NE(row_text(draw(app), 0).find(" CONNECTED   STREAM ENDED   NO ORDER LOG "), std::string::npos);
    const auto mark = find_text(draw(app), "NO ORDER LOG");
    ASSERT_TRUE(mark);
    EXPECT_EQ(draw(app).at(mark->x, mark->y).bg, Color::Magenta);
}

TEST(RenderTest, PositionsRows) {
    App app = make_app();
    Position unnamed;
    unnamed.quantity = -3;
    Position coded;
    coded.positionKey = PositionKey{std::nullopt, std::string("CODE7")};
    // A position with no key shows as "?", and one whose key holds only the second field shows
    // that code.
    app.state.positions = {testing::position("AAPL", 10), unnamed, coded};
    app.active_symbol = "AAPL";
    const term::Buffer buf = draw(app);
    // Starting at row 7 skips the symbol line, where AAPL also appears as the active symbol.
    const auto aapl = find_text(buf, "AAPL ", 7);  // below the symbol line
    ASSERT_TRUE(aapl);
    EXPECT_EQ(buf.at(aapl->x, aapl->y).fg, Color::Cyan);  // the active symbol
    EXPECT_NE(row_text(buf, aapl->y).find("x:close"), std::string::npos);
    const auto question = find_text(buf, "? ");
    ASSERT_TRUE(question);
    // Rows keep the order of state.positions, so the unnamed position sits right under AAPL.
    EXPECT_EQ(question->y, aapl->y + 1);
    EXPECT_EQ(buf.at(question->x, question->y).fg, Color::White);
    const auto negative = find_text(buf, "-3.0");
    ASSERT_TRUE(negative);
    EXPECT_EQ(buf.at(negative->x, negative->y).fg, Color::Red);
    EXPECT_TRUE(find_text(buf, "CODE7"));
    EXPECT_TRUE(find_text(buf, " Positions (3) — Tab:switch "));
}

Order closing(const std::string& key, const std::string& side, const std::string& effect, double filled, double price,
              const std::string& time) {
    return testing::filled_order(key, "AAPL", side, effect, filled, price, time);
}

TEST(RenderTest, OrdersRowsShowTimeOfDayAndRealizedPnl) {
    App app = make_app();
    app.focus_orders = true;
    // Realized P&L for the closing sale of 100 at 12 matches the oldest buys first: 60×(12-10) +
    // 40×(12-11) = 120 + 40 = +160.00, shown in green.
    app.session_orders["o1"] = closing("o1", "BUY", "OPENING", 60, 10.0, "2024-05-01T14:01:00Z");
    app.session_orders["o2"] = closing("o2", "BUY", "OPENING", 60, 11.0, "2024-05-01T14:02:00Z");
    app.session_orders["c1"] = closing("c1", "SELL", "CLOSING", 100, 12.0, "2024-05-01T14:03:22.120Z");
    Order working = testing::order("w1", "MSFT", "BUY", "WORKING", "14:03");
    app.session_orders["w1"] = working;
    const term::Buffer buf = draw(app);

    const auto pnl = find_text(buf, "+160.00");
    ASSERT_TRUE(pnl);
    EXPECT_EQ(buf.at(pnl->x, pnl->y).fg, Color::Green);
    // Only the time of day is shown, with seconds, and without the date or the fraction ".120".
    EXPECT_NE(row_text(buf, pnl->y).find("14:03:22"), std::string::npos);
    EXPECT_EQ(row_text(buf, pnl->y).find("2024-05-01"), std::string::npos);
    EXPECT_EQ(row_text(buf, pnl->y).find("x:cancel"), std::string::npos);  // final rows offer nothing
    // The x of the first "FILLED" anywhere is reused on the P&L row because all rows share the
    // column.
    EXPECT_EQ(buf.at(find_text(buf, "FILLED")->x, pnl->y).fg, Color::Gray);

    // Times compare as bytes: "2024-..." > "14:03", so the working order sorts last.
    const auto msft = find_text(buf, "MSFT");
    ASSERT_TRUE(msft);
    // The working order's time "14:03" sorts after the full timestamps, so its row lands below the
    // filled ones.
    EXPECT_GT(msft->y, pnl->y);
    EXPECT_NE(row_text(buf, msft->y).find("14:03 "), std::string::npos);
    EXPECT_NE(row_text(buf, msft->y).find("x:cancel"), std::string::npos);
    const auto side = find_text(buf, "BUY ");
    ASSERT_TRUE(side);
    EXPECT_EQ(buf.at(side->x, msft->y).fg, Color::Green);
    EXPECT_TRUE(find_text(buf, " Orders (4) — Tab:switch "));
}

// As the screen narrows, the Orders table gives up, in this order: the
// "x:cancel" hint, the time's seconds, the Time column; values are cut only
// after that. One working order whose cells need 10+4+6+6+10+4+3+7+8+8 = 66
// cells ("Fill" and "P&L" by their headers), plus one blank between columns
// and the box's two borders.
TEST(RenderTest, OrdersTableGivesUpTheLeastUsefulFirst) {
    App app = make_app();
    app.focus_orders = true;
    Order order = testing::order("w1", "LONGSYMBOL", "SELL", "WORKING", "2024-05-01T14:10:00Z");
    order.type = "MARKET";
    order.quantity = 1250;
    order.limitPrice = 1234567.5;
    app.session_orders["w1"] = order;
    struct Case {
        uint16_t width;
        bool hint;
        const char* time;  // nullptr: no Time column
        bool values_whole;
    };
    // Worked from the 66 cells: 66 + 9 blanks + 2 borders = 77 keeps everything. Dropping the
    // 8-cell hint and its blank gives 68. Shortening the time from 8 to 5 cells gives 65. Dropping
    // the Time column and its blank gives 59, the narrowest width at which the values stay whole.
    const Case cases[] = {
        {77, true, "14:10:00", true},  {76, false, "14:10:00", true}, {68, false, "14:10:00", true},
        {67, false, "14:10", true},    {65, false, "14:10", true},    {64, false, nullptr, true},
        {59, false, nullptr, true},    {58, false, nullptr, false},
    };
    for (const Case& c : cases) {
        const term::Buffer buf = draw(app, c.width, 24);
        // Searching for a prefix of the symbol finds the row even at 58, where the symbol itself
        // is cut.
        const auto row = find_text(buf, "LONGSYMBO");
        ASSERT_TRUE(row) << c.width;
        const std::string text = row_text(buf, row->y);
        EXPECT_EQ(text.find("x:cancel") != std::string::npos, c.hint) << c.width << ": " << text;
        EXPECT_EQ(find_text(buf, "Time").has_value(), c.time != nullptr) << c.width;
        if (c.time) {
            EXPECT_NE(text.find(c.time), std::string::npos) << c.width << ": " << text;
            EXPECT_EQ(text.find("14:10:00") != std::string::npos, std::string(c.time) == "14:10:00") << c.width;
        }
        // The row counts as whole only if every value appears uncut, with its surrounding blanks.
        const bool whole = text.find("LONGSYMBOL ") != std::string::npos &&
                           text.find(" 1234567.50 ") != std::string::npos && text.find(" MARKET ") != std::string::npos &&
                           text.find(" 1250.0 ") != std::string::npos && text.find(" WORKING") != std::string::npos;
        EXPECT_EQ(whole, c.values_whole) << c.width << ": " << text;
    }
}

// The footer puts the status first, then whole key-help entries while they
// fit, then the version only when the whole help fits with a blank to spare.
TEST(RenderTest, FooterGivesTheStatusPriority) {
    const std::string version = "v" + std::string(version_text()) + " ";
    const std::string help = "  c:connect  Esc:config  q:quit";  // after " Disconnected "
    struct Case {
        uint16_t width;
        std::string status;
        std::string left;  // the row's text before any version
    };
    // " Disconnected " is 14 cells and the help 31, so the whole help needs 45; at 44 only whole
    // entries that fit are kept. A status that does not fit is cut with "…", and at 14 cells the
    // status just fits.
    const Case cases[] = {
        {40, "Disconnected", " Disconnected   c:connect  Esc:config"},
        {44, "Disconnected", " Disconnected   c:connect  Esc:config"},
        {45, "Disconnected", " Disconnected " + help},
        {30, "Connection failed: client id 2001 is already in use", " Connection failed: client i… "},
        {14, "Disconnected", " Disconnected "},
        {13, "Disconnected", " Disconnect… "},
    };
    for (const Case& c : cases) {
        App app = make_app();
        app.status = c.status;
        const term::Buffer buf = draw(app, c.width, 24);
        std::string row = row_text(buf, 23);
        EXPECT_EQ(buf.at(1, 23).bg, Color::DarkGray) << c.width;  // the status is drawn, never covered
        // The version shows only when the whole help fits and one blank plus the version still fit
        // after it.
        const bool room_for_version = c.left.size() == (" Disconnected " + help).size() &&
                                      c.left.size() + 1 + version.size() <= c.width;
        EXPECT_EQ(row.size() >= version.size() && row.substr(row.size() - version.size()) == version,
                  room_for_version)
            << c.width << ": " << row;
        // Trailing blanks are trimmed from both sides so that padding up to the width does not
        // affect the comparison.
        row.erase(row.find_last_not_of(' ') + 1);
        std::string left = c.left;
        left.erase(left.find_last_not_of(' ') + 1);
        if (!room_for_version) {
            EXPECT_EQ(row, left) << c.width;
        }
    }
    // Wide enough: the version follows, right-aligned.
    App app = make_app();
    app.status = "Disconnected";
    // The smallest width that leaves room for the version, so it must appear exactly after a
    // single blank.
    const uint16_t wide = static_cast<uint16_t>((" Disconnected " + help).size() + 1 + version.size());
    const std::string row = row_text(draw(app, wide, 24), 23);
    EXPECT_EQ(row, " Disconnected " + help + " " + version);
}

TEST(RenderTest, SymbolLineWithQuoteAndHotkeyLegend) {
    App app = make_app();
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = testing::quote("AAPL", 10.0, 10.05);
    const term::Buffer buf = draw(app, 160, 30);
    const std::string line = row_text(buf, 5);
    // With a quote present, the default hotkeys follow the bid and ask after a divider, each
    // labelled by short_key and action_label.
    EXPECT_EQ(line.rfind("  AAPL  Bid 10.00  Ask 10.05  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  "
                         "S-C:½close  S-X:close",
                         0),
              0u)
        << line;
    // The bid is drawn green and the ask red.
    EXPECT_EQ(buf.at(find_text(buf, "10.00")->x, 5).fg, Color::Green);
    EXPECT_EQ(buf.at(find_text(buf, "10.05")->x, 5).fg, Color::Red);

    app.state.quotes.clear();
    app.config.hotkeys.clear();
    // With no quote and no hotkeys, the line shows only the symbol and "no quote".
    EXPECT_EQ(row_text(draw(app), 5).rfind("  AAPL  no quote  ", 0), 0u);
}

TEST(RenderTest, DelayedPricesAreMarkedAfterTheSymbol) {
    App app = make_app();
    app.active_symbol = "TSLA";
    app.config.hotkeys.clear();
    PriceQuote delayed = testing::quote("TSLA", 248.38, 248.40);
    delayed.delayed = true;
    app.state.quotes["TSLA"] = delayed;
    const term::Buffer buf = draw(app, 160, 30);
    EXPECT_EQ(row_text(buf, 5).rfind("  TSLA (delayed)  Bid 248.38  Ask 248.40", 0), 0u) << row_text(buf, 5);
    // The delayed mark is yellow and sits between the symbol and the bid.
    EXPECT_EQ(buf.at(find_text(buf, "(delayed)")->x, 5).fg, Color::Yellow);

    // Live again: the mark goes.
    app.state.quotes["TSLA"].delayed = false;
    EXPECT_EQ(row_text(draw(app, 160, 30), 5).rfind("  TSLA  Bid 248.38", 0), 0u);
}

TEST(RenderTest, StatusInFooter) {
    App app = make_app();
    app.status = "Disconnected";
    const term::Buffer buf = draw(app);
    EXPECT_EQ(row_text(buf, 29).rfind(" Disconnected   c:connect  Esc:config  q:quit", 0), 0u);
    // Cell 1 of the footer carries the status's dark gray background.
    EXPECT_EQ(buf.at(1, 29).bg, Color::DarkGray);
}

TEST(RenderTest, PopupWidths) {
    App app = make_app();
    app.mode = Mode::OrderEntry;
    const term::Buffer narrow = draw(app, 40, 24);
    const auto title = find_text(narrow, " Order Entry ");
    ASSERT_TRUE(title);
    // A 36-wide popup centred in 40 columns starts at x = 2, so its title begins at x = 3, right
    // after the corner.
    EXPECT_EQ(title->x, 3);  // one cell in from the popup's corner at x = 2
    EXPECT_EQ(narrow.at(2, title->y).symbol, "┌");
    EXPECT_EQ(narrow.at(37, title->y).symbol, "┐");  // 36 columns: 2..37

    app.mode = Mode::AccountSwitcher;
    app.state.accounts = {testing::paper_account("A1"), testing::live_account("B2")};
    app.state.current_account = app.state.accounts[0];
    app.account_cursor = 1;
    const term::Buffer buf = draw(app, 120, 30);
    // The current account carries the "●" mark; the cursor row starts with blanks in its place.
    const auto current = find_text(buf, "● A1 · A1 · PAPER");
    const auto cursor = find_text(buf, "  B2 · B2 · LIVE");
    ASSERT_TRUE(current && cursor);
    EXPECT_EQ(buf.at(cursor->x, cursor->y).bg, Color::Cyan);
    // The cursor bar spans the popup's whole inner row, not only its text.
    EXPECT_EQ(buf.at(cursor->x + 47, cursor->y).style(), (term::Style{Color::Black, Color::Cyan, true}));
    EXPECT_TRUE(buf.at(current->x, current->y).bold);
    // The switcher's help line and title are drawn inside the same popup.
    EXPECT_TRUE(find_text(buf, " ↑↓:select  Enter:switch  Esc:cancel"));
    EXPECT_TRUE(find_text(buf, " Switch Account "));
}

}  // namespace
}  // namespace quorvane::tui
