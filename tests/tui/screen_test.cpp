// Whole screens: every row of every cell, text and style, at the two sizes
// a trader's terminal usually has (80x24 and 120x35), disconnected,
// connected with data, and with each popup open; then the widest values a
// trader meets at 80x24, 120x35 and 200x60 and in the light and mono
// themes; and the bytes of a NO_COLOR frame. They pin the layout row by
// row; the smaller tests in render_test.cpp say why each detail is so.
//
// Styles are written as one letter per cell (see STYLE_LEGEND). A row that
// ends in "{v}" ends in the right-aligned version text ("v0.1.0 (…) ").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "connection.h"
#include "order_entry.h"
#include "quorvane/memory_credential_store.h"
#include "quorvane/version.h"
#include "render.h"
#include "support/manual_runner.h"
#include "theme.h"
#include "support/scripted_broker.h"
#include "term/ansi_writer.h"
#include "term/buffer.h"
#include "term/frame.h"
#include "term/width.h"
#include "utf8/utf8.h"

namespace quorvane::tui {
namespace {

using term::Color;
using term::Style;

// ---- Styles as letters -------------------------------------------------------

const std::map<char, Style>& style_legend() {
    static const std::map<char, Style> legend = {
        {'.', Style{Color::Reset, Color::Reset, false}},  // terminal default
        {'w', Style{Color::White, Color::Reset, false}},
        {'W', Style{Color::White, Color::Reset, true}},
        {'g', Style{Color::Gray, Color::Reset, false}},
        {'d', Style{Color::DarkGray, Color::Reset, false}},
        {'D', Style{Color::DarkGray, Color::Reset, true}},
        {'c', Style{Color::Cyan, Color::Reset, false}},
        {'C', Style{Color::Cyan, Color::Reset, true}},
        {'y', Style{Color::Yellow, Color::Reset, true}},
        {'n', Style{Color::Green, Color::Reset, false}},
        {'N', Style{Color::Green, Color::Reset, true}},
        {'e', Style{Color::Red, Color::Reset, false}},
        {'E', Style{Color::Red, Color::Reset, true}},
        {'K', Style{Color::Black, Color::Cyan, true}},     // labels, chosen options, cursor bar
        {'R', Style{Color::White, Color::Red, true}},      // DISCONNECTED
        {'G', Style{Color::Black, Color::Green, true}},    // CONNECTED, BUY chosen
        {'X', Style{Color::Black, Color::Red, true}},      // SELL chosen
        {'O', Style{Color::Black, Color::Yellow, true}},   // CONNECTING, LIMIT / MARKET chosen
        {'U', Style{Color::Black, Color::Blue, true}},     // DAY / GTC chosen
        {'T', Style{Color::Black, Color::White, true}},    // text cursor
        {'B', Style{Color::White, Color::Blue, true}},     // selected table row
        {'s', Style{Color::White, Color::DarkGray, false}},  // status message
        // The light theme: dark text on the terminal's light background.
        {'a', Style{Color::Black, Color::Reset, false}},
        {'A', Style{Color::Black, Color::Reset, true}},
        {'m', Style{Color::Magenta, Color::Reset, true}},  // table headings
        {'b', Style{Color::Blue, Color::Reset, false}},
        {'L', Style{Color::Blue, Color::Reset, true}},
        // The mono theme: attributes only.
        {'1', Style{Color::Reset, Color::Reset, true}},
        {'u', Style{Color::Reset, Color::Reset, true, std::nullopt, true}},  // bold and underlined
        {'r', Style{Color::Reset, Color::Reset, false, true}},               // reverse video
        {'Q', Style{Color::Reset, Color::Reset, true, true}},                // reverse and bold
    };
    return legend;
}

char style_letter(const Style& style) {
    for (const auto& [letter, known] : style_legend()) {
        if (known == style) return letter;
    }
    return '?';
}

// Expands a trailing "{v}" into padding and the version text, cutting the
// row's own text where the version covers it. `fill` pads, `version_fill`
// stands for each cell of the version (itself, or a style letter).
std::string expand_version(const std::string& row, size_t width, char fill, std::optional<char> version_fill) {
    // The marker counts only as the row's exact suffix. A "{v}" anywhere else in a row stays
    // literal text.
    const std::string marker = "{v}";
    // A row shorter than the marker, or one that does not end in it, is returned as is. The length
    // check also keeps compare() from being given a start position before the string's beginning.
    if (row.size() < marker.size() || row.compare(row.size() - marker.size(), marker.size(), marker) != 0) return row;
    // Text rows and style rows build the version string the same way: a "v", then version_text(),
    // then one trailing space. The drawn version therefore ends with a blank in the right-most
    // column. In style rows that blank still gets the version's letter.
    const std::string version = "v" + std::string(version_text()) + " ";
    // The version is measured in display cells, not bytes. A version string with multi-byte
    // characters still reserves the right number of columns.
    const size_t version_width = term::display_width(version);
    // `left` collects the bytes of the kept text. `used` counts the cells those bytes occupy,
    // which can differ from their byte count.
    std::string left;
    size_t used = 0;
    // This is the row's text without the marker; only this part is measured and cut.
    const std::string text = row.substr(0, row.size() - marker.size());
    // The loop header does not advance `pos`; utf8::decode moves it past each code point it reads.
    for (size_t pos = 0; pos < text.size();) {
        // The start offset is kept so that all the bytes of one code point can be copied together
        // once its width is known to fit.
        const size_t start = pos;
        char32_t cp = 0;
        // A code point that fails to decode is not copied into `left` and adds nothing to `used`.
        if (!utf8::decode(text, pos, cp)) continue;
        // The width is in terminal cells per code point. Box-drawing characters such as "│" take
        // one cell, which is why the expected border rows count one letter per line character.
        const size_t w = size_t(term::char_width(cp));
        // Copying stops at the first code point that would run into the version's columns, so text
        // longer than the room is cut rather than wrapped. With the version V cells wide at width
        // 80, the kept text can take at most 80 − V cells.
        if (used + w > width - version_width) break;
        // The original bytes of the code point are copied unchanged, so multi-byte characters such
        // as "—" or "×" survive intact.
        left.append(text, start, pos - start);
        used += w;
    }
    // The gap between the kept text and the version is filled with `fill`: blanks for text rows,
    // '.' for style rows. For example, " c:connect  Esc:config  q:quit" is 30 cells. At width 80
    // it gets 80 − V − 30 fill characters, then V version cells.
    left.append(width - version_width - used, fill);
    // When `version_fill` is set (expect_screen passes 'd', dark gray), every version cell becomes
    // that letter. Otherwise the version text itself is appended.
    left += version_fill ? std::string(version_width, *version_fill) : version;
    // Kept text plus fill is always width − V cells, and V cells follow, so the result spans
    // exactly `width` cells. A style row can then be compared in full against the captured one.
    return left;
}

// This is a captured Buffer in the same shape as the expected arrays, so a failing row can be
// shown next to its expectation.
struct Screen {
    // The rows come from Buffer::lines() at full width, trailing blanks included. expect_screen
    // strips those blanks before comparing.
    std::vector<std::string> text;    // one entry per row, blanks included
    // There is one letter per drawn character, not per column. Cells behind a wide character are
    // skipped, so each style row lines up character for character with its text row.
    std::vector<std::string> styles;  // one letter per cell
};

// Reads the buffer cell by cell, top row first, and turns each cell's style into its legend letter
// beside the buffer's own text lines.
Screen capture(const term::Buffer& buf) {
    Screen screen;
    // The text rows come from the buffer directly. expect_screen checks their count separately
    // from the count of style rows.
    screen.text = buf.lines();
    for (uint16_t y = 0; y < buf.area().height; ++y) {
        // The letters for one screen row are built left to right, matching how the expected style
        // strings are written.
        std::string letters;
        for (uint16_t x = 0; x < buf.area().width; ++x) {
            // A cell with an empty symbol marks the continuation of a character drawn in an
            // earlier cell.
            const std::string& symbol = buf.at(x, y).symbol;
            // As a result, a wide character contributes one letter, taken from the style of its
            // first cell.
            if (symbol.empty()) continue;  // behind a wide character
            // An unknown style turns into '?', which no expected row contains, so the comparison
            // fails at that exact position.
            letters += style_letter(buf.at(x, y).style());
        }
        // Every row is pushed, even an empty one, so the number of style rows always equals the
        // buffer's height.
        screen.styles.push_back(letters);
    }
    return screen;
}

// Takes the row by value and strips only ' ' characters at the end. Other whitespace is kept.
std::string without_trailing_blanks(std::string row) {
    // On an all-blank row, find_last_not_of returns npos, and npos + 1 wraps to 0. The whole row
    // is erased, so a blank row compares as the empty string. On a row with no trailing blanks,
    // the erase position is the row's size and nothing is removed.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Compares row by row and reports each differing row in full. Text rows are
// compared without trailing blanks (the styles still cover every cell).
// QUORVANE_PRINT_SCREENS=1 prints what was drawn, to review a changed layout.
void expect_screen(const term::Buffer& buf, const std::vector<std::string>& text,
                   const std::vector<std::string>& styles) {
    // The drawn width is needed so that "{v}" markers expand to exactly the width the buffer was
    // rendered at.
    const uint16_t width = buf.area().width;
    // The buffer is captured once and used both for the optional printout and for every comparison
    // below.
    const Screen actual = capture(buf);
    // The printout comes before any assertion, so even a screen with the wrong number of rows gets
    // printed. Any value of the variable turns printing on, since only its presence is checked.
    if (std::getenv("QUORVANE_PRINT_SCREENS") != nullptr) {
        // Text rows are printed as raw string literals with a trailing comma and without trailing
        // blanks, ready to paste into an expected array. The version appears as literal text
        // rather than as "{v}".
        for (const auto& row : actual.text) std::printf("    R\"(%s)\",\n", without_trailing_blanks(row).c_str());
        // Style rows are printed quoted and at full length, one letter per drawn character, in the
        // same form as the STYLES arrays.
        for (const auto& row : actual.styles) std::printf("    \"%s\",\n", row.c_str());
    }
    // ASSERT ends the test on a row-count mismatch. Without it, indexing actual.text by the
    // expected count would read past the captured rows.
    ASSERT_EQ(actual.text.size(), text.size());
    // EXPECT rather than ASSERT is used per row, so one run reports every differing row, not just
    // the first.
    for (size_t y = 0; y < text.size(); ++y) {
        // Text rows expand "{v}" with blank padding and the real version text. Both sides are then
        // stripped of trailing blanks, so the padding itself never decides the result.
        const std::string expected = expand_version(text[y], width, ' ', std::nullopt);
        // The failure message names the zero-based row index. This is the same index as the
        // position in the expected array.
        EXPECT_EQ(without_trailing_blanks(actual.text[y]), without_trailing_blanks(expected)) << "text of row " << y;
    }
    // The same guard applies to the style rows before they are indexed.
    ASSERT_EQ(actual.styles.size(), styles.size());
    for (size_t y = 0; y < styles.size(); ++y) {
        // Style rows are padded with '.' and each version cell becomes 'd'. The version is
        // expected in dark gray on the default background, with default-styled cells before it.
        // Style rows are not stripped, so a row one cell too short or too long fails even when
        // every letter it has is right.
        const std::string expected = expand_version(styles[y], width, '.', 'd');
        // The drawn text of the same row is added to the message, so the differing letters can be
        // read against the characters they colour.
        EXPECT_EQ(actual.styles[y], expected) << "styles of row " << y << ": " << actual.text[y];
    }
}

// ---- The screens' content ------------------------------------------------------

Config screen_config() {
    // Only the broker's base URL is set; every other setting keeps Config's defaults.
    Config config;
    // This URL is what the configuration popup shows in its URL field in both config_editor
    // screens.
    config.broker.base_url = "https://broker.test";
    return config;
}

// The order as a limit order for `quantity` at `limit`.
Order limit(Order o, double quantity, double limit_price) {
    // Takes the order by value and returns the changed copy, so it can wrap the testing:: factory
    // calls inline. It overrides whatever type, quantity and limit price the factory set.
    o.type = "LIMIT";
    // Quantity is shown with one decimal in the Qty column; 100 becomes "100.0".
    o.quantity = quantity;
    // The limit price is shown with two decimals in the Limit column; 150 becomes "150.00".
    o.limitPrice = limit_price;
    // The returned copy is what goes into app.state.orders. The order passed in is untouched.
    return o;
}

// Connected to a DXtrade session with two accounts, metrics, two positions
// (the first selected), three orders (one closing with realized P&L) and a
// quote for the active symbol.
void connected(App& app) {
    // Gives the app a session built by the test support helper over a scripted handle, so no live
    // broker is involved. The name string passed to the handle matches the lowercase broker name
    // in the status text set at the end of this function.
    app.connection = quorvane::testing::manual_session(std::make_shared<testing::ScriptedHandle>("dxtrade"), nullptr);
    // The live account gets an account code different from its id. The switcher popup lists it as
    // id, code and LIVE, while the paper account's entry repeats its id ("ACC1 · ACC1 · PAPER").
    Account live = testing::live_account("ACC2");
    live.accountCode = "U7654321";
    // Two accounts make the header read "(2 accounts — a:switch)". The paper account comes first,
    // so index 0 below is the paper one.
    app.state.accounts = {testing::paper_account("ACC1"), live};
    // The first (paper) account is made current, so the header shows "ACC1  PAPER". In the
    // switcher, the "●" sits on this account's entry.
    app.state.current_account = app.state.accounts[0];
    // Each metric feeds one value in the summary box, shown with two decimals. equity gives
    // "Equity 100250.50", stockBuyingPower gives "BP 400000.00" and openPl gives "Open P&L
    // -125.50", in bold red ('E') because it is negative. dayClosedPl gives "Day RPL 80.00" in
    // bold green ('N') and initialMargin gives "Margin 15000.00". The others are bold white ('W').
    AccountMetrics metrics;
    metrics.equity = 100250.5;
    metrics.stockBuyingPower = 400000;
    metrics.openPl = -125.5;
    metrics.dayClosedPl = 80;
    metrics.initialMargin = 15000;
    app.state.metrics = metrics;
    // The first position: quantity 100 with id P1. Its cost and cost basis are set after the
    // factory call. The table shows "100.0", "15000.00" and "14950.00".
    Position aapl = testing::position("AAPL", 100, std::string("P1"));
    aapl.cost = 15000;
    aapl.costBasis = 14950;
    // A short position: the negative quantity is drawn as "-20.0" in bold red ('E'). The negative
    // cost and basis keep their sign as "-8200.00" and "-8150.25".
    Position msft = testing::position("MSFT", -20, std::string("P2"));
    msft.cost = -8200;
    msft.costBasis = -8150.25;
    // Order matters here: index 0 is the one positions_table.selected points at below.
    app.state.positions = {aapl, msft};
    // Three orders: an opening buy filled at 150, a closing sell of 40 filled at 152, and a
    // working limit sell of 20 at 410.5. The expected tables list them newest first by time,
    // showing the UTC stamps as HH:MM:SS. Only the closing order shows P&L, "+80.00", which equals
    // (152 − 150) × 40. Working orders are drawn bright and filled ones gray.
    app.state.orders = {
        limit(testing::filled_order("O1", "AAPL", "BUY", "OPENING", 100, 150, "2024-05-01T13:30:05Z"), 100, 150),
        limit(testing::filled_order("C1", "AAPL", "SELL", "CLOSING", 40, 152, "2024-05-01T14:02:10Z"), 40, 152),
        limit(testing::order("W1", "MSFT", "SELL", "WORKING", "2024-05-01T14:05:00Z"), 20, 410.5),
    };
    // Called once the order list is complete. long_values calls it again after adding more orders,
    // so each call sees the final list of its setup.
    app.sync_session_orders();
    // The quote is keyed by symbol and matches the active symbol set below. It gives the quote
    // line "Bid 151.90  Ask 152.10  Last 152.00", with the bid green and the ask red. The order
    // entry popup's buy price of 152.10 is this quote's ask.
    app.state.quotes["AAPL"] = testing::quote("AAPL", 151.9, 152.1, 152.0);
    // The first positions row is selected and painted 'B' (white on blue) across the whole table
    // width.
    app.positions_table.selected = 0;
    // The active symbol decides which quote the line under the summary shows. A symbol without a
    // quote shows "no quote" there, as in long_values.
    app.active_symbol = "AAPL";
    // The status is drawn in 's' style: " Connected to dxtrade " is 22 cells, matching the 22 's'
    // letters that start each connected screen's bottom style row. The key hints follow in gray.
    app.status = "Connected to dxtrade";
}

// One entry of a parameterised suite: which state to build, at what size, and what every row must
// hold.
struct ScreenCase {
    const char* name;
    // Width and height are the buffer's dimensions, and also the lengths that text and style rows
    // are checked against.
    uint16_t width;
    uint16_t height;
    // A std::function, so free setup functions such as connected and any lambda fit equally. It
    // runs on a freshly built App.
    std::function<void(App&)> setup;
    // The expected text rows, one per screen row; a row may end in "{v}".
    std::vector<std::string> text;
    // The expected style rows, one letter per drawn character; a row may end in "{v}".
    std::vector<std::string> styles;
};

// GoogleTest finds PrintTo by argument-dependent lookup in ScreenCase's namespace. A failing case
// is then named in the output instead of being dumped as raw bytes with its long vectors.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// The fixture adds nothing; each test reads its whole case from GetParam().
class WholeScreen : public ::testing::TestWithParam<ScreenCase> {};

// Every case builds its own App, buffer and frame, so no state passes from one parameter to the
// next.
TEST_P(WholeScreen, EveryCellAsExpected) {
    const ScreenCase& c = GetParam();
    // An in-memory credential store holding a username and password. Of the screens here, only
    // config_editor reads them back, to fill the popup's Username and Password fields.
    auto credentials = std::make_shared<MemoryCredentialStore>(Credentials{"alice", "s3cret"});
    // The App starts from screen_config(), so the URL field and other defaults are the same in
    // every case.
    App app(screen_config(), credentials);
    // Setup runs before the buffer exists, so the one render below sees the final state.
    c.setup(app);
    // The buffer's origin is 0,0 and it is sized to the case, so its area width is what
    // expect_screen uses to expand "{v}".
    term::Buffer buf(term::Rect{0, 0, c.width, c.height});
    // The frame is declared after the buffer, so it is destroyed before the buffer it draws into.
    term::Frame frame(buf);
    // A single render pass. The test checks the first frame drawn into an untouched buffer.
    render(frame, app);
    expect_screen(buf, c.text, c.styles);
}

// Leaves the App exactly as constructed: no session, accounts, metrics, positions or orders. The
// summary shows "--" for every value and both tables show a count of (0).
void disconnected(App&) {}

// Adds the buy popup on top of the connected screen. Everything under it stays as connected()
// leaves it.
void order_entry(App& app) {
    connected(app);
    // Opens entry on the buy side. The expected popup shows BUY chosen ('G'), LIMIT chosen ('O'),
    // DAY chosen ('U'), the active symbol, a price equal to the quote's ask, and the text cursor
    // ('T') in an empty Qty field.
    open_order_entry(app, OrderSide::Buy);
}

// Shows the account switcher over the connected screen, with the cursor on the second account.
void account_switcher(App& app) {
    connected(app);
    // The mode alone brings up the switcher popup; no other state is changed for it.
    app.mode = Mode::AccountSwitcher;
    // Cursor index 1 puts the cyan cursor bar ('K') on the live account's line. The current paper
    // account keeps its "●" mark, drawn bold white ('W').
    app.account_cursor = 1;
}

// Shows the configuration popup over the connected screen, with the editor's fields taken from the
// app's config and the stored credentials.
void config_editor(App& app) {
    connected(app);
    // The editor is built from app.config, so the URL field holds screen_config()'s base URL.
    app.config_editor = ConfigEditor::from_config(app.config);
    // The credentials are filled only when load() reports ok; otherwise the fields stay as
    // from_config left them. The stored password's six characters show as six asterisks in the
    // expected popup.
    if (auto stored = app.credentials->load(); stored.ok()) app.config_editor.fill_credentials(*stored);
    // The mode is set last, after the editor holds its final values.
    app.mode = Mode::ConfigEditor;
}

// The TWS refusal that used to vanish under the version text.
const char* const LONG_STATUS =
    "Connect error: TWS refused the connection: client id 2001 is already in use; set another client_id in the "
    "configuration and connect again";

// Connected, with the widest values a trader meets: a ten-character symbol,
// seven-digit limit and fill prices, a MARKET order and a CANCELLED one,
// the Orders table focused (its "x:cancel" hints shown) and a status
// longer than any line.
void long_values(App& app) {
    // Builds on connected(), so the accounts, metrics and quote are the same and only the
    // additions below differ.
    connected(app);
    // A third position with a ten-character symbol. Its cost of 1543209862.5 is shown as the
    // 13-character "1543209862.50", the widest value in the Cost column. It is still shown in full
    // at 80 columns.
    Position big = testing::position("LONGSYMBOL", 1250, std::string("P3"));
    big.cost = 1543209862.5;
    big.costBasis = 1543200000;
    app.state.positions.push_back(big);
    // A cancelled order whose type is changed to MARKET after the factory call. It has no limit
    // price and no fill, so both the Limit and Fill columns show "--".
    Order market = testing::order("X1", "LONGSYMBOL", "SELL", "CANCELLED", "2024-05-01T14:08:30Z");
    // "MARKET" is the widest value in the Type column, one character wider than "LIMIT".
    market.type = "MARKET";
    // Quantity 3 is shown as "3.0".
    market.quantity = 3;
    app.state.orders.push_back(market);
    // A filled buy of 2. The factory's fill price of 1234560.25 stays, and limit() sets the limit
    // to 1234567.5. The row shows the ten-character values "1234567.50" and "1234560.25" side by
    // side.
    app.state.orders.push_back(limit(
        testing::filled_order("F2", "LONGSYMBOL", "BUY", "OPENING", 2, 1234560.25, "2024-05-01T14:09:00Z"), 2,
        1234567.5));
    // A working buy of 1250 at the same seven-digit limit. At 120 and 200 columns it carries the
    // "x:cancel" hint.
    app.state.orders.push_back(
        limit(testing::order("W2", "LONGSYMBOL", "BUY", "WORKING", "2024-05-01T14:10:00Z"), 1250, 1234567.5));
    // The list now holds six orders, so the table title reads "Orders (6)".
    app.sync_session_orders();
    // Focus moves to the Orders table. "— Tab:switch" moves from the Positions title to the Orders
    // title, and the Orders border turns cyan. The positions' "x:close" hints disappear. Working
    // orders show "x:cancel" in the 120- and 200-column screens but not at 80.
    app.focus_orders = true;
    // Index 0 is the first row as listed, newest first: the working 1250 buy, painted 'B'. The
    // Positions table keeps its own selection painted too.
    app.orders_table.selected = 0;
    // No quote is stored for this symbol, so the quote line reads "LONGSYMBOL  no quote" followed
    // directly by the hotkey hints.
    app.active_symbol = "LONGSYMBOL";
    // The status is longer than every tested width. At 80 and 120 columns it is cut and ends in
    // "…", filling the bottom row with 's' and leaving no room for the version. At 200 columns it
    // fits, and key hints follow it.
    app.status = LONG_STATUS;
}

// The theme is set after long_values, so only colours change. The case reuses LONG_80X24_TEXT with
// LIGHT_80X24_STYLES.
void light_theme(App& app) {
    // Same content as long_values, so any text difference would come from the theme alone.
    long_values(app);
    // Light theme: text in black ('a', 'A'), headings in magenta ('m') and focused parts in blue
    // ('b', 'L'). Badges, selection and status keep their backgrounds.
    app.theme = Theme::Light;
}

// Same content and text as long_values, rendered with MONO_80X24_STYLES.
void mono_theme(App& app) {
    // Again the theme is applied on top of the long values, after all content is set.
    long_values(app);
    // Mono theme: no colours at all, only bold, underline and reverse video.
    app.theme = Theme::Mono;
}

// ---- The expected screens ---------------------------------------------------

// disconnected_80x24
const std::vector<std::string> DISCONNECTED_80X24_TEXT = {
    R"( dxTrade   press c to connect   DISCONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity --     BP --     Open P&L --                                         │)",
    R"(│  Day RPL --     Margin --                                                    │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(  navigate to a position or order — that symbol becomes active for hotkeys)",
    R"(┌ Positions (0) — Tab:switch ──────────────────────────────────────────────────┐)",
    R"(│Symbol               Qty         Cost           Cost Basis                    │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (0) ──────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol Side Type Qty  Limit Fill  P&L    Status   Time                        │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( c:connect  Esc:config  q:quit{v})",
};
// Disconnected: the label block is 'K' over " dxTrade " (9 cells) and the badge is 'R' over "
// DISCONNECTED " (14 cells). In the summary, the "--" for Equity, BP and Margin are bold white
// ('W'), while those for Open P&L and Day RPL are bold dark gray ('D'). The Positions border is
// cyan, as the focused table, and the Orders border is gray. Headings are 'y'. The hint line is
// dark gray. The bottom row is 30 gray cells, then '.' padding and the dark-gray version.
const std::vector<std::string> DISCONNECTED_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwww..RRRRRRRRRRRRRR...................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWggggggggWWggggggggggggggDD.........................................g",
    "gggggggggggDDggggggggggggWW....................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd......",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "c..............................................................................c",
    "c..............................................................................c",
    "c..............................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggg{v}",
};

// connected_80x24
const std::vector<std::string> CONNECTED_80X24_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                      │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                           │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────┐)",
    R"(│Symbol               Qty         Cost           Cost Basis                    │)",
    R"(│AAPL                 100.0       15000.00       14950.00         x:close      │)",
    R"(│MSFT                 -20.0       -8200.00       -8150.25         x:close      │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (3) ──────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol Side Type  Qty   Limit  Fill   P&L    Status   Time                    │)",
    R"(│MSFT   SELL LIMIT 20.0  410.50 --            WORKING  14:05:00                │)",
    R"(│AAPL   SELL LIMIT 40.0  152.00 152.00 +80.00 FILLED   14:02:10                │)",
    R"(│AAPL   BUY  LIMIT 100.0 150.00 150.00        FILLED   13:30:05                │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel)",
};
// Connected at 80 columns: the label block, plain account text ('w') and a green CONNECTED badge
// ('G', 11 cells). The quote line has the symbol bold, the labels dark gray, bid green, ask red
// and last white, with hotkeys in cyan. The selected first position is 'B' edge to edge. The
// working order's row is bright, with SELL in red and WORKING in cyan. Filled rows are gray except
// the green "+80.00". The status is 22 's' cells, then gray hints and two default cells.
const std::vector<std::string> CONNECTED_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG....................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE......................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...........................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddcccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW.................EEEEE.......wwwwwwww.......wwwwwwww.........ggggggg......c",
    "c..............................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gwwww...EEEE.wwwww.wwww..wwwwww.ww............ccccccc..wwwwwwww................g",
    "gggggggggggggggggggggggggggggggggggggggnnnnnnggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssgggggggggggggggggggggggggggggggggggggggggggggggggggggggg..",
};

// order_entry_80x24
const std::vector<std::string> ORDER_ENTRY_80X24_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                      │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                           │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────┐)",
    R"(│Symbol               Qty         Cost           Cost Basis                    │)",
    R"(│A┌ Order Entry ─────────────────────────────────────────────────────────────┐ │)",
    R"(│M│  AAPL  Bid 151.90  Ask 152.10  Last 152.00                               │ │)",
    R"(│ │                                                                          │ │)",
    R"(└─│  Symbol AAPL           Qty ▌   Price 152.10                              │─┘)",
    R"(┌ │  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND  │─┐)",
    R"(│S│  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back                │ │)",
    R"(│M│                                                                          │ │)",
    R"(│A└──────────────────────────────────────────────────────────────────────────┘ │)",
    R"(│AAPL   BUY  LIMIT 100.0 150.00 150.00        FILLED   13:30:05                │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel)",
};
// Order entry at 80 columns: the popup's border is cyan over both tables, and its quote line uses
// bold cyan ('C') for the symbol. Field labels are gray and values white. The chosen BUY is 'G',
// LIMIT is 'O', DAY is 'U' and SEND is 'K'. The Qty cursor is 'T'. Columns just outside the popup
// keep the table beneath, including one 'B' cell of the selected row on each side.
const std::vector<std::string> ORDER_ENTRY_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG....................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE......................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...........................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddcccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccBc",
    "cWc..CCCC..ggggNNNNNN..ggggEEEEEE..gggggwwwwww...............................c.c",
    "c.c..........................................................................c.c",
    "cccgggggggggwwwwwwwwwwwwgggggggTgggggggggwwwwwwwwww..........................ccc",
    "ggcgggggggGGGGGggggggggggggggggOOOOOOOgggggggggggggggggUUUUUgggggg....KKKKKK.cgg",
    "gycgggggggggggggggggggggggggggggggggggggggggggggggggggggggggg................cyg",
    "gwc..........................................................................c.g",
    "ggccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccgg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssgggggggggggggggggggggggggggggggggggggggggggggggggggggggg..",
};

// account_switcher_80x24
const std::vector<std::string> ACCOUNT_SWITCHER_80X24_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                      │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                           │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────┐)",
    R"(│Symbol               Qty         Cost           Cost Basis                    │)",
    R"(│AAPL                 100.0       15000.00       14950.00         x:close      │)",
    R"(│MSFT          ┌ Switch Account ────────────────────────────────┐ x:close      │)",
    R"(│              │● ACC1 · ACC1 · PAPER                           │              │)",
    R"(└──────────────│  ACC2 · U7654321 · LIVE                        │──────────────┘)",
    R"(┌ Orders (3) ──│                                                │──────────────┐)",
    R"(│Symbol Side Ty│ ↑↓:select  Enter:switch  Esc:cancel            │              │)",
    R"(│MSFT   SELL LI└────────────────────────────────────────────────┘              │)",
    R"(│AAPL   SELL LIMIT 40.0  152.00 152.00 +80.00 FILLED   14:02:10                │)",
    R"(│AAPL   BUY  LIMIT 100.0 150.00 150.00        FILLED   13:30:05                │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel)",
};
// Account switcher at 80 columns: the popup has a cyan border. The current account's line is bold
// white, and the cursor line is 'K' across the popup's whole interior. The help line is gray.
// Cells outside the popup keep the screen drawn under it, border letters included.
const std::vector<std::string> ACCOUNT_SWITCHER_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG....................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE......................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...........................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddcccccccccc",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW..........cccccccccccccccccccccccccccccccccccccccccccccccccc.ggggggg......c",
    "c..............cWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWc..............c",
    "ccccccccccccccccKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKcccccccccccccccc",
    "gggggggggggggggc................................................cggggggggggggggg",
    "gyyyyyyyyyyyyyycgggggggggggggggggggggggggggggggggggg............cyyyyyyyyyyyyyyg",
    "gwwww...EEEE.wwcccccccccccccccccccccccccccccccccccccccccccccccccc..............g",
    "gggggggggggggggggggggggggggggggggggggggnnnnnnggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "g..............................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssgggggggggggggggggggggggggggggggggggggggggggggggggggggggg..",
};

// config_editor_80x24
const std::vector<std::string> CONFIG_EDITOR_80X24_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                      │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                           │)",
    R"(└──────┌ Configuration ─────────────────────────────────────────────────┐──────┘)",
    R"(  AAPL │                                                                │:sell×1)",
    R"(┌ Posit│  Broker     dxTrade  |  IBKR    ←→/Space:toggle                │──────┐)",
    R"(│Symbol│                                                                │      │)",
    R"(│AAPL  │  URL       https://broker.test                                 │      │)",
    R"(│MSFT  │  Username  alice                                               │      │)",
    R"(│      │  Password  ******                                              │      │)",
    R"(└──────│                                                                │──────┘)",
    R"(┌ Order│  Account                                               optional│──────┐)",
    R"(│Symbol│  Allow live No   |  Yes                                        │      │)",
    R"(│MSFT  │  Reconnect  No   |  Yes                                        │      │)",
    R"(│AAPL  │  Debug log                                             empty = │      │)",
    R"(│AAPL  │  Theme      dark  |  light  |  mono                            │      │)",
    R"(│      │                                                                │      │)",
    R"(│      │  Tab:next field   Enter:save   Esc:cancel                      │      │)",
    R"(│      └────────────────────────────────────────────────────────────────┘      │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel)",
};
// Configuration at 80 columns: the popup has a cyan border starting in the summary's bottom row.
// The chosen option of each toggle is 'K': the first broker option, "No" for Allow live, "Yes" for
// Reconnect and "dark" for Theme. The unchosen options are dark gray. The "optional" and "empty ="
// hints are dark gray, field labels gray, and entered values white.
const std::vector<std::string> CONFIG_EDITOR_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG....................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE......................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...........................................g",
    "gggggggccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccggggggg",
    "..WWWW.c................................................................cccccccc",
    "ccccccccggggggggggggKKKKKKKKKdddwwwwwwgggggggggggggggggg................cccccccc",
    "cyyyyyyc................................................................cyyyyyyc",
    "cBBBBBBcggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........cBBBBBBc",
    "cWWWW..cggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........c......c",
    "c......cggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........c......c",
    "cccccccc................................................................cccccccc",
    "gggggggcggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwddddddddddcggggggg",
    "gyyyyyycggggggggggggKKKKKddddddd........................................cyyyyyyg",
    "gwwww..cggggggggggggddddddddKKKK........................................c......g",
    "gggggggcggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwddddddddddcggggggg",
    "gggggggcggggggggggggKKKKKKddddddddddddddddddd...........................cggggggg",
    "g......c................................................................c......g",
    "g......cgggggggggggggggggggggggggggggggggggggggggg......................c......g",
    "g......cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc......g",
    "g..............................................................................g",
    "g..............................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssgggggggggggggggggggggggggggggggggggggggggggggggggggggggg..",
};

// disconnected_120x35
const std::vector<std::string> DISCONNECTED_120X35_TEXT = {
    R"( dxTrade   press c to connect   DISCONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity --     BP --     Open P&L --                                                                                 │)",
    R"(│  Day RPL --     Margin --                                                                                            │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  navigate to a position or order — that symbol becomes active for hotkeys)",
    R"(┌ Positions (0) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (0) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol     Side    Type    Qty     Limit    Fill     P&L       Status        Time                                     │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( c:connect  Esc:config  q:quit{v})",
};
// Disconnected at 120 columns: the same letters as at 80, with each box row and blank stretch
// widened to 120 cells. The bottom row's version again sits at the right edge through "{v}".
const std::vector<std::string> DISCONNECTED_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwww..RRRRRRRRRRRRRR...........................................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWggggggggWWggggggggggggggDD.................................................................................g",
    "gggggggggggDDggggggggggggWW............................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd..............................................",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggg{v}",
};

// connected_120x35
const std::vector<std::string> CONNECTED_120X35_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│AAPL                            100.0             15000.00               14950.00                  x:close            │)",
    R"(│MSFT                            -20.0             -8200.00               -8150.25                  x:close            │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (3) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol     Side    Type    Qty     Limit    Fill     P&L       Status        Time                                     │)",
    R"(│MSFT       SELL    LIMIT   20.0    410.50   --                 WORKING       14:05:00                                 │)",
    R"(│AAPL       SELL    LIMIT   40.0    152.00   152.00   +80.00    FILLED        14:02:10                                 │)",
    R"(│AAPL       BUY     LIMIT   100.0   150.00   150.00             FILLED        13:30:05                                 │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config)",
};
// Connected at 120 columns: the quote line now fits all six hotkeys, and the bottom row adds the
// account, refresh and configuration hints before seven default cells. Column positions move, and
// the letters move with them.
const std::vector<std::string> CONNECTED_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc.....",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW............................EEEEE.............wwwwwwww...............wwwwwwww..................ggggggg............c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gwwww.......EEEE....wwwww...wwww....wwwwww...ww.................ccccccc.......wwwwwwww.................................g",
    "ggggggggggggggggggggggggggggggggggggggggggggggggggggggnnnnnngggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg.......",
};

// order_entry_120x35
const std::vector<std::string> ORDER_ENTRY_120X35_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│AAPL                            100.0             15000.00               14950.00                  x:close            │)",
    R"(│MSFT                            -20.0             -8200.00               -8150.25                  x:close            │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                ┌ Order Entry ───────────────────────────────────────────────────────────────────────┐                │)",
    R"(│                │  AAPL  Bid 151.90  Ask 152.10  Last 152.00                                         │                │)",
    R"(│                │                                                                                    │                │)",
    R"(└────────────────│  Symbol AAPL           Qty ▌   Price 152.10                                        │────────────────┘)",
    R"(┌ Orders (3) ────│  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND            │────────────────┐)",
    R"(│Symbol     Side │  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back                          │                │)",
    R"(│MSFT       SELL │                                                                                    │                │)",
    R"(│AAPL       SELL └────────────────────────────────────────────────────────────────────────────────────┘                │)",
    R"(│AAPL       BUY     LIMIT   100.0   150.00   150.00             FILLED        13:30:05                                 │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config)",
};
// Order entry at 120 columns: the same popup letters as at 80, in a popup placed over the lower
// Positions rows and the upper Orders rows. Unlike at 80, the two positions rows above the popup
// stay fully visible.
const std::vector<std::string> ORDER_ENTRY_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc.....",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW............................EEEEE.............wwwwwwww...............wwwwwwww..................ggggggg............c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c................cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc................c",
    "c................c..CCCC..ggggNNNNNN..ggggEEEEEE..gggggwwwwww.........................................c................c",
    "c................c....................................................................................c................c",
    "ccccccccccccccccccgggggggggwwwwwwwwwwwwgggggggTgggggggggwwwwwwwwww....................................cccccccccccccccccc",
    "gggggggggggggggggcgggggggGGGGGggggggggggggggggOOOOOOOgggggggggggggggggUUUUUgggggg....KKKKKK...........cggggggggggggggggg",
    "gyyyyyyyyyyyyyyyycgggggggggggggggggggggggggggggggggggggggggggggggggggggggggg..........................cyyyyyyyyyyyyyyyyg",
    "gwwww.......EEEE.c....................................................................................c................g",
    "gggggggggggggggggccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg.......",
};

// account_switcher_120x35
const std::vector<std::string> ACCOUNT_SWITCHER_120X35_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│AAPL                            100.0             15000.00               14950.00                  x:close            │)",
    R"(│MSFT                            -20.0             -8200.00               -8150.25                  x:close            │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                  ┌ Switch Account ────────────────────────────────┐                                  │)",
    R"(│                                  │● ACC1 · ACC1 · PAPER                           │                                  │)",
    R"(└──────────────────────────────────│  ACC2 · U7654321 · LIVE                        │──────────────────────────────────┘)",
    R"(┌ Orders (3) ──────────────────────│                                                │──────────────────────────────────┐)",
    R"(│Symbol     Side    Type    Qty    │ ↑↓:select  Enter:switch  Esc:cancel            │                                  │)",
    R"(│MSFT       SELL    LIMIT   20.0   └────────────────────────────────────────────────┘0                                 │)",
    R"(│AAPL       SELL    LIMIT   40.0    152.00   152.00   +80.00    FILLED        14:02:10                                 │)",
    R"(│AAPL       BUY     LIMIT   100.0   150.00   150.00             FILLED        13:30:05                                 │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config)",
};
// Account switcher at 120 columns: the same popup letters as at 80, in a popup of equal width
// centred in the wider screen.
const std::vector<std::string> ACCOUNT_SWITCHER_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc.....",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW............................EEEEE.............wwwwwwww...............wwwwwwww..................ggggggg............c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c..................................cccccccccccccccccccccccccccccccccccccccccccccccccc..................................c",
    "c..................................cWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWc..................................c",
    "ccccccccccccccccccccccccccccccccccccKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKcccccccccccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggggggggggc................................................cggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyycgggggggggggggggggggggggggggggggggggg............cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gwwww.......EEEE....wwwww...wwww...ccccccccccccccccccccccccccccccccccccccccccccccccccw.................................g",
    "ggggggggggggggggggggggggggggggggggggggggggggggggggggggnnnnnngggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg.......",
};

// config_editor_120x35
const std::vector<std::string> CONFIG_EDITOR_120X35_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  AAPL  Bid 151.90  Ask 152.10  Last 152.00  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (2) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│AAPL                            100.0             15000.00               14950.00                  x:close            │)",
    R"(│MSFT                      ┌ Configuration ─────────────────────────────────────────────────┐       x:close            │)",
    R"(│                          │                                                                │                          │)",
    R"(│                          │  Broker     dxTrade  |  IBKR    ←→/Space:toggle                │                          │)",
    R"(│                          │                                                                │                          │)",
    R"(│                          │  URL       https://broker.test                                 │                          │)",
    R"(│                          │  Username  alice                                               │                          │)",
    R"(│                          │  Password  ******                                              │                          │)",
    R"(└──────────────────────────│                                                                │──────────────────────────┘)",
    R"(┌ Orders (3) ──────────────│  Account                                               optional│──────────────────────────┐)",
    R"(│Symbol     Side    Type   │  Allow live No   |  Yes                                        │                          │)",
    R"(│MSFT       SELL    LIMIT  │  Reconnect  No   |  Yes                                        │                          │)",
    R"(│AAPL       SELL    LIMIT  │  Debug log                                             empty = │                          │)",
    R"(│AAPL       BUY     LIMIT  │  Theme      dark  |  light  |  mono                            │                          │)",
    R"(│                          │                                                                │                          │)",
    R"(│                          │  Tab:next field   Enter:save   Esc:cancel                      │                          │)",
    R"(│                          └────────────────────────────────────────────────────────────────┘                          │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connected to dxtrade   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config)",
};
// Configuration at 120 columns: the popup starts inside the Positions table, with an extra blank
// line above the Broker field compared to 80. Each toggle keeps the same chosen options and
// letters.
const std::vector<std::string> CONFIG_EDITOR_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWW..ddddNNNNNN..ddddEEEEEE..dddddwwwwww..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc.....",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cWWWW......................cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.......ggggggg............c",
    "c..........................c................................................................c..........................c",
    "c..........................cggggggggggggKKKKKKKKKdddwwwwwwgggggggggggggggggg................c..........................c",
    "c..........................c................................................................c..........................c",
    "c..........................cggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........c..........................c",
    "c..........................cggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........c..........................c",
    "c..........................cggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..........c..........................c",
    "cccccccccccccccccccccccccccc................................................................cccccccccccccccccccccccccccc",
    "gggggggggggggggggggggggggggcggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwddddddddddcggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyycggggggggggggKKKKKddddddd........................................cyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gwwww.......EEEE....wwwww..cggggggggggggddddddddKKKK........................................c..........................g",
    "gggggggggggggggggggggggggggcggggggggggggwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwddddddddddcggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggcggggggggggggKKKKKKddddddddddddddddddd...........................cggggggggggggggggggggggggggg",
    "g..........................c................................................................c..........................g",
    "g..........................cgggggggggggggggggggggggggggggggggggggggggg......................c..........................g",
    "g..........................cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc..........................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ssssssssssssssssssssssggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg.......",
};

// Ten cases: five screens at each of the two sizes. The name lambda turns each case's name into
// the test name suffix. GoogleTest accepts only letters, digits and underscores there, which all
// these names keep.
INSTANTIATE_TEST_SUITE_P(Screens, WholeScreen,
                         ::testing::Values(
        ScreenCase{"disconnected_80x24", 80, 24, disconnected, DISCONNECTED_80X24_TEXT, DISCONNECTED_80X24_STYLES},
        ScreenCase{"connected_80x24", 80, 24, connected, CONNECTED_80X24_TEXT, CONNECTED_80X24_STYLES},
        ScreenCase{"order_entry_80x24", 80, 24, order_entry, ORDER_ENTRY_80X24_TEXT, ORDER_ENTRY_80X24_STYLES},
        ScreenCase{"account_switcher_80x24", 80, 24, account_switcher, ACCOUNT_SWITCHER_80X24_TEXT, ACCOUNT_SWITCHER_80X24_STYLES},
        ScreenCase{"config_editor_80x24", 80, 24, config_editor, CONFIG_EDITOR_80X24_TEXT, CONFIG_EDITOR_80X24_STYLES},
        ScreenCase{"disconnected_120x35", 120, 35, disconnected, DISCONNECTED_120X35_TEXT, DISCONNECTED_120X35_STYLES},
        ScreenCase{"connected_120x35", 120, 35, connected, CONNECTED_120X35_TEXT, CONNECTED_120X35_STYLES},
        ScreenCase{"order_entry_120x35", 120, 35, order_entry, ORDER_ENTRY_120X35_TEXT, ORDER_ENTRY_120X35_STYLES},
        ScreenCase{"account_switcher_120x35", 120, 35, account_switcher, ACCOUNT_SWITCHER_120X35_TEXT, ACCOUNT_SWITCHER_120X35_STYLES},
        ScreenCase{"config_editor_120x35", 120, 35, config_editor, CONFIG_EDITOR_120X35_TEXT, CONFIG_EDITOR_120X35_STYLES}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Long values, at three sizes and in each theme -----------------------------

const std::vector<std::string> LONG_80X24_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                      │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                           │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(  LONGSYMBOL  no quote  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½cl)",
    R"(┌ Positions (3) ───────────────────────────────────────────────────────────────┐)",
    R"(│Symbol               Qty         Cost           Cost Basis                    │)",
    R"(│AAPL                 100.0       15000.00       14950.00                      │)",
    R"(│MSFT                 -20.0       -8200.00       -8150.25                      │)",
    R"(│LONGSYMBOL           1250.0      1543209862.50  1543200000.00                 │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (6) — Tab:switch ─────────────────────────────────────────────────────┐)",
    R"(│Symbol     Side Type   Qty    Limit      Fill       P&L    Status    Time     │)",
    R"(│LONGSYMBOL BUY  LIMIT  1250.0 1234567.50 --                WORKING   14:10:00 │)",
    R"(│LONGSYMBOL BUY  LIMIT  2.0    1234567.50 1234560.25        FILLED    14:09:00 │)",
    R"(│LONGSYMBOL SELL MARKET 3.0    --         --                CANCELLED 14:08:30 │)",
    R"(│MSFT       SELL LIMIT  20.0   410.50     --                WORKING   14:05:00 │)",
    R"(│AAPL       SELL LIMIT  40.0   152.00     152.00     +80.00 FILLED    14:02:10 │)",
    R"(│AAPL       BUY  LIMIT  100.0  150.00     150.00            FILLED    13:30:05 │)",
    R"(│                                                                              │)",
    R"(│                                                                              │)",
    R"(└──────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connect error: TWS refused the connection: client id 2001 is already in use; …)",
};
// Long values at 80 columns: the active symbol's position shows its symbol in bold cyan ('C') and
// its quantity in bold green ('N'). The Positions border is gray now that Orders has focus, and
// the Orders border is cyan. The selected first order is 'B'. The filled and cancelled rows are
// gray, and the working one is bright. The truncated status fills all 80 cells with 's'.
const std::vector<std::string> LONG_80X24_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG....................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE......................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...........................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWWWWWWWW..dddddddd..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccc",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBg",
    "gWWWW.................EEEEE.......wwwwwwww.......wwwwwwww......................g",
    "gCCCCCCCCCC...........NNNNNN......wwwwwwwwwwwww..wwwwwwwwwwwww.................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cwwww.......EEEE.wwwww..wwww...wwwwww.....ww................ccccccc...wwwwwwww.c",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggnnnnnnggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "c..............................................................................c",
    "c..............................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss",
};
// Long values at 120 columns: the two working orders now carry "x:cancel" in their own column. The
// status is cut so that its last cell is "…" in the right-most column.
const std::vector<std::string> LONG_120X35_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  LONGSYMBOL  no quote  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (3) ───────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                          Qty               Cost                   Cost Basis                                   │)",
    R"(│AAPL                            100.0             15000.00               14950.00                                     │)",
    R"(│MSFT                            -20.0             -8200.00               -8150.25                                     │)",
    R"(│LONGSYMBOL                      1250.0            1543209862.50          1543200000.00                                │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (6) — Tab:switch ─────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol     Side    Type    Qty     Limit      Fill       P&L       Status        Time                                 │)",
    R"(│LONGSYMBOL BUY     LIMIT   1250.0  1234567.50 --                   WORKING       14:10:00      x:cancel               │)",
    R"(│LONGSYMBOL BUY     LIMIT   2.0     1234567.50 1234560.25           FILLED        14:09:00                             │)",
    R"(│LONGSYMBOL SELL    MARKET  3.0     --         --                   CANCELLED     14:08:30                             │)",
    R"(│MSFT       SELL    LIMIT   20.0    410.50     --                   WORKING       14:05:00      x:cancel               │)",
    R"(│AAPL       SELL    LIMIT   40.0    152.00     152.00     +80.00    FILLED        14:02:10                             │)",
    R"(│AAPL       BUY     LIMIT   100.0   150.00     150.00               FILLED        13:30:05                             │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(│                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connect error: TWS refused the connection: client id 2001 is already in use; set another client_id in the configurati…)",
};
// At 120 columns the working order's "x:cancel" hint is gray ('g', 8 cells); on the selected row
// it takes the row's 'B'. The bottom row is 's' in every one of its 120 cells.
const std::vector<std::string> LONG_120X35_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWWWWWWWW..dddddddd..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc..........................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBg",
    "gWWWW............................EEEEE.............wwwwwwww...............wwwwwwww.....................................g",
    "gCCCCCCCCCC......................NNNNNN............wwwwwwwwwwwww..........wwwwwwwwwwwww................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "g......................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cwwww.......EEEE....wwwww...wwww....wwwwww.....ww...................ccccccc.......wwwwwwww......gggggggg...............c",
    "cgggggggggggggggggggggggggggggggggggggggggggggggggggggggggnnnnnngggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "c......................................................................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss",
};
// Long values at 200 columns: every column widens, the full status fits, and the bottom key hints
// follow it after three blanks. Both tables grow taller, leaving blank rows below the data.
const std::vector<std::string> LONG_200X60_TEXT = {
    R"( dxtrade   ACC1  PAPER  (2 accounts — a:switch)   CONNECTED)",
    R"(┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│  Equity 100250.50     BP 400000.00     Open P&L -125.50                                                                                                                                              │)",
    R"(│  Day RPL 80.00     Margin 15000.00                                                                                                                                                                   │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(  LONGSYMBOL  no quote  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close)",
    R"(┌ Positions (3) ───────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol                                                 Qty                           Cost                                   Cost Basis                                                                │)",
    R"(│AAPL                                                   100.0                         15000.00                               14950.00                                                                  │)",
    R"(│MSFT                                                   -20.0                         -8200.00                               -8150.25                                                                  │)",
    R"(│LONGSYMBOL                                             1250.0                        1543209862.50                          1543200000.00                                                             │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"(┌ Orders (6) — Tab:switch ─────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐)",
    R"(│Symbol             Side          Type          Qty           Limit           Fill            P&L               Status                 Time                                                            │)",
    R"(│LONGSYMBOL         BUY           LIMIT         1250.0        1234567.50      --                                WORKING                14:10:00               x:cancel                                 │)",
    R"(│LONGSYMBOL         BUY           LIMIT         2.0           1234567.50      1234560.25                        FILLED                 14:09:00                                                        │)",
    R"(│LONGSYMBOL         SELL          MARKET        3.0           --              --                                CANCELLED              14:08:30                                                        │)",
    R"(│MSFT               SELL          LIMIT         20.0          410.50          --                                WORKING                14:05:00               x:cancel                                 │)",
    R"(│AAPL               SELL          LIMIT         40.0          152.00          152.00          +80.00            FILLED                 14:02:10                                                        │)",
    R"(│AAPL               BUY           LIMIT         100.0         150.00          150.00                            FILLED                 13:30:05                                                        │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(│                                                                                                                                                                                                      │)",
    R"(└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘)",
    R"( Connect error: TWS refused the connection: client id 2001 is already in use; set another client_id in the configuration and connect again   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel)",
};
// At 200 columns the bottom row is 's' over the status and its surrounding blanks, then gray over
// the key hints, then five default cells. The version does not appear there.
const std::vector<std::string> LONG_200X60_STYLES = {
    "KKKKKKKKKwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww..GGGGGGGGGGG............................................................................................................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "ggggggggggWWWWWWWWWggggggggWWWWWWWWWggggggggggggggEEEEEEE..............................................................................................................................................g",
    "gggggggggggNNNNNggggggggggggWWWWWWWW...................................................................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "..WWWWWWWWWW..dddddddd..dddcccccccccddcccccccccddccccccccccddccccccccccddccccccccccddccccccccc..........................................................................................................",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyg",
    "gBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBg",
    "gWWWW...................................................EEEEE.........................wwwwwwww...............................wwwwwwww..................................................................g",
    "gCCCCCCCCCC.............................................NNNNNN........................wwwwwwwwwwwww..........................wwwwwwwwwwwww.............................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "g......................................................................................................................................................................................................g",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "cyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyc",
    "cBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cwwww...............EEEE..........wwwww.........wwww..........wwwwww..........ww................................ccccccc................wwwwwwww...............gggggggg.................................c",
    "cgggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggnnnnnngggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggc",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "c......................................................................................................................................................................................................c",
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
    "sssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssgggggggggggggggggggggggggggggggggggggggggggggggggggggggg.....",
};
// Light theme over the long values: plain text is 'a', values bold black 'A', borders and lesser
// text dark gray 'd', headings magenta 'm'. The focused border and hotkeys are blue 'b', and the
// active symbol is bold blue 'L'. Red, green, the 'B' selection, the badge backgrounds and the
// status style are the same letters as in the dark theme.
const std::vector<std::string> LIGHT_80X24_STYLES = {
    "KKKKKKKKKaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..GGGGGGGGGGG....................",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",
    "ddddddddddAAAAAAAAAddddddddAAAAAAAAAddddddddddddddEEEEEEE......................d",
    "dddddddddddNNNNNddddddddddddAAAAAAAA...........................................d",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",
    "..AAAAAAAAAA..dddddddd..dddbbbbbbbbbddbbbbbbbbbddbbbbbbbbbbddbbbbbbbbbbddbbbbbbb",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",
    "dmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmd",
    "dBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBd",
    "dAAAA.................EEEEE.......aaaaaaaa.......aaaaaaaa......................d",
    "dLLLLLLLLLL...........NNNNNN......aaaaaaaaaaaaa..aaaaaaaaaaaaa.................d",
    "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmb",
    "bBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBb",
    "bddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddb",
    "bddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddb",
    "baaaa.......EEEE.aaaaa..aaaa...aaaaaa.....aa................bbbbbbb...aaaaaaaa.b",
    "bddddddddddddddddddddddddddddddddddddddddddddddddddddnnnnnnddddddddddddddddddddb",
    "bddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddb",
    "b..............................................................................b",
    "b..............................................................................b",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss",
};
// Mono theme over the long values: the label, the badge and the selected rows are reverse and bold
// ('Q'). Values and the focused Orders border are bold ('1'), while the unfocused Positions border
// is plain ('.'). Headings and the active symbol are bold underlined ('u'). The status row is
// reverse video ('r'). Negative numbers and status words are marked by bold instead of colour.
const std::vector<std::string> MONO_80X24_STYLES = {
    "QQQQQQQQQ........................................QQQQQQQQQQQ....................",
    "................................................................................",
    "..........111111111........111111111..............1111111.......................",
    "...........11111............11111111............................................",
    "................................................................................",
    "..1111111111...............111111111..111111111..1111111111..1111111111..1111111",
    "................................................................................",
    ".uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu.",
    ".QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ.",
    ".1111.................11111.....................................................",
    ".uuuuuuuuuu...........111111....................................................",
    "................................................................................",
    "11111111111111111111111111111111111111111111111111111111111111111111111111111111",
    "1uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu1",
    "1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ1",
    "1..............................................................................1",
    "1..............................................................................1",
    "1...........1111............................................1111111............1",
    "1..............................................................................1",
    "1..............................................................................1",
    "1..............................................................................1",
    "1..............................................................................1",
    "11111111111111111111111111111111111111111111111111111111111111111111111111111111",
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
};

// A second instantiation of the same fixture for the long values. The light and mono cases reuse
// LONG_80X24_TEXT, so the text at 80 columns must not change with the theme.
INSTANTIATE_TEST_SUITE_P(LongValues, WholeScreen,
                         ::testing::Values(
        ScreenCase{"long_values_80x24", 80, 24, long_values, LONG_80X24_TEXT, LONG_80X24_STYLES},
        ScreenCase{"long_values_120x35", 120, 35, long_values, LONG_120X35_TEXT, LONG_120X35_STYLES},
        ScreenCase{"long_values_200x60", 200, 60, long_values, LONG_200X60_TEXT, LONG_200X60_STYLES},
        ScreenCase{"light_80x24", 80, 24, light_theme, LONG_80X24_TEXT, LIGHT_80X24_STYLES},
        ScreenCase{"mono_80x24", 80, 24, mono_theme, LONG_80X24_TEXT, MONO_80X24_STYLES}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- NO_COLOR: not one colour sequence reaches the terminal -------------------

// The parameters of every SGR sequence ("ESC [ … m") in `bytes`; an empty
// parameter counts as 0, as terminals read it.
std::vector<int> sgr_parameters(const std::string& bytes) {
    std::vector<int> params;
    // Each search resumes one byte after the previous "ESC [", so every introducer in the string
    // is examined once.
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        // The scan starts after "ESC [" and, in the loop below, skips parameter and intermediate
        // bytes up to the first byte in 0x40–0x7E, the final byte of a control sequence.
        size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        // A sequence whose final byte is not 'm' (a cursor move, an erase) is ignored. So is one
        // cut off by the end of the string.
        if (end >= bytes.size() || bytes[end] != 'm') continue;
        // This is the parameter text between "ESC [" and 'm'. For "\x1b[m" it is empty.
        const std::string list = bytes.substr(at + 2, end - at - 2);
        size_t start = 0;
        // The loop splits on ';' and handles the field after the last separator, so "1;;4" yields
        // 1, 0, 4 and an empty list yields one 0.
        while (true) {
            // This is the next separator at or after `start`; npos means the current field runs to
            // the end of the list.
            const size_t semi = list.find(';', start);
            // When no separator is left, the length npos makes substr take the rest of the list.
            const std::string one = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            // std::stoi parses leading digits and throws std::invalid_argument when a field has
            // none.
            params.push_back(one.empty() ? 0 : std::stoi(one));
            // Leaves the loop after the last field has been recorded.
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
    // The list is flat: which sequence a parameter came from is not kept, and only membership and
    // counts are checked by the caller.
    return params;
}

// The bytes the terminal receives for the first frame of the screen `setup` makes.
std::string first_frame_bytes(const std::function<void(App&)>& setup, Theme theme, uint16_t width, uint16_t height) {
    // The credentials are the same as in WholeScreen, so config_editor fills the same fields here.
    auto credentials = std::make_shared<MemoryCredentialStore>(Credentials{"alice", "s3cret"});
    App app(screen_config(), credentials);
    setup(app);
    // The theme is set after setup, so it overrides whatever the setup function leaves in
    // app.theme.
    app.theme = theme;
    term::Buffer buf(term::Rect{0, 0, width, height});
    term::Frame frame(buf);
    // A single render into a buffer of the given size.
    render(frame, app);
    std::string bytes;
    // The drawn buffer is compared with a newly constructed buffer of the same area. Every cell
    // that differs becomes an update, which is what a first draw sends. encode_updates appends the
    // terminal bytes for those updates to `bytes`.
    term::encode_updates(buf.diff(term::Buffer(buf.area())), bytes);
    return bytes;
}

// Checks that a theme chosen with NO_COLOR set produces frames whose SGR sequences carry
// attributes only, on every screen including the popups.
TEST(NoColorTest, AFrameCarriesNoColourSequencesAtAll) {
    // This non-null value is what is passed where choose_theme takes the NO_COLOR setting.
    const char* const no_color = "1";
    // Dark is requested, and the test uses whatever theme choose_theme returns for that request
    // under NO_COLOR.
    const Theme theme = choose_theme(std::string("dark"), no_color).theme;
    // Six screens: the three main states and the three popups, so every drawing path reached by
    // these setups is checked.
    const std::vector<std::pair<const char*, std::function<void(App&)>>> screens = {
        {"disconnected", disconnected}, {"connected", connected},         {"long values", long_values},
        {"order entry", order_entry},   {"account switcher", account_switcher}, {"config editor", config_editor},
    };
    // Attributes only: reset, bold, underline, reverse and their offs.
    const std::set<int> allowed = {0, 1, 4, 7, 22, 24, 27};
    // Each screen is rendered at 120x35 in the chosen theme and its SGR parameters collected.
    for (const auto& [name, setup] : screens) {
        // The parameters of all sequences in the frame are checked together, one EXPECT per
        // parameter.
        const std::vector<int> params = sgr_parameters(first_frame_bytes(setup, theme, 120, 35));
        // Any parameter outside the allowed set fails with the screen's name and the value, for
        // example 31 for a red foreground or 44 for a blue background.
        for (int param : params) EXPECT_TRUE(allowed.count(param)) << name << ": SGR parameter " << param;
        // The badge and the selection are still marked: reverse video.
        EXPECT_TRUE(std::count(params.begin(), params.end(), 7)) << name;
    }
    // The same screen in colour does carry colour codes: the parser sees them.
    const std::vector<int> coloured = sgr_parameters(first_frame_bytes(connected, Theme::Dark, 120, 35));
    // Any value from 30 to 107 counts as a colour code here. Finding one shows the parser does see
    // colour in a coloured frame, so the NO_COLOR checks above cannot pass just because nothing
    // was parsed.
    EXPECT_TRUE(std::any_of(coloured.begin(), coloured.end(), [](int p) { return p >= 30 && p <= 107; }));
}

}  // namespace
}  // namespace quorvane::tui
