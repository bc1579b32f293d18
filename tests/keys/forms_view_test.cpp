// Drawing of the order entry form and the configuration editor into a
// buffer: the texts of each row and the styles that carry meaning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "forms_view.h"
#include "keys/key_fixture.h"
#include "term/buffer.h"
#include "term/width.h"

namespace quorvane::tui::testing {
namespace {

using ::testing::StartsWith;
using quorvane::testing::quote;
using term::Color;

class FormsView : public ConnectedApp {
protected:
    // The rows drawn into a w x h area, trailing blanks removed.
    std::vector<std::string> draw(bool order_entry, uint16_t width, uint16_t height) {
        // The buffer is replaced on every draw, so cell_at always reads the most recent draw.
        buf = term::Buffer(term::Rect{0, 0, width, height});
        if (order_entry) render_order_entry(app, buf.area(), buf);
        else render_config_editor(app, buf.area(), buf);
        std::vector<std::string> rows = buf.lines();
        // A row of only spaces makes find_last_not_of return npos, and npos + 1 wraps to 0, so the
        // whole row is erased to "".
        for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        return rows;
    }
    // The cell under the first occurrence of `text` in row `y`.
    const term::Cell& cell_at(uint16_t y, const std::string& text) {
        // Rows hold multi-byte characters such as "▌" and "←→", so the byte offset from find is
        // turned into a display column by measuring the prefix before indexing the buffer.
        const std::string row = buf.lines()[y];
        const size_t byte = row.find(text);
        EXPECT_NE(byte, std::string::npos) << text;
        return buf.at(static_cast<uint16_t>(term::display_width(row.substr(0, byte))), y);
    }

    term::Buffer buf;
};

TEST_F(FormsView, OrderEntryWithoutSymbolShowsTheHint) {
    const auto rows = draw(true, 84, 6);
    EXPECT_EQ(rows[0], "  type a symbol, then Tab to Qty");
    EXPECT_EQ(rows[2], "  Symbol ▌   Qty            Price");
    EXPECT_EQ(rows[3], "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND");
    EXPECT_EQ(rows[4], "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back");
    // The cursor block in an empty focused field is drawn with its own style.
    EXPECT_EQ(cell_at(2, "▌").style(), (term::Style{Color::Black, Color::White, true}));
}

TEST_F(FormsView, OrderEntryShowsTheQuoteFieldsAndChoices) {
    app.order_entry.symbol = "AAPL";
    app.order_entry.qty = "15";
    app.order_entry.price = "10.25";
    app.order_entry.focus = OE_QTY;
    app.order_entry.side = OrderSide::Sell;
    app.order_entry.message = "Sent: 42";
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, std::nullopt, 10.10);
    auto rows = draw(true, 84, 6);
    // The quote line leaves out the ask because the quote has none.
    EXPECT_EQ(rows[0], "  AAPL  Bid 10.00  Last 10.10");
    EXPECT_EQ(rows[2], "  Symbol AAPL           Qty 15▌   Price 10.25");
    EXPECT_EQ(rows[4], "  Sent: 42");
    EXPECT_EQ(cell_at(0, "10.00").style(), (term::Style{Color::Green, Color::Reset, true}));
    EXPECT_EQ(cell_at(3, "SELL").bg, Color::Red);
    // Choices on an unfocused row are dimmed to Gray; when the side row gets focus (below) the
    // unchosen BUY turns White.
    EXPECT_EQ(cell_at(3, "BUY").fg, Color::Gray);  // side not focused
    EXPECT_EQ(cell_at(3, "LIMIT").bg, Color::Yellow);
    EXPECT_EQ(cell_at(3, "SEND").bg, Color::Cyan);
    EXPECT_EQ(cell_at(4, "Sent").style(), (term::Style{Color::White, Color::Reset, true}));

    app.order_entry.focus = OE_SIDE;
    app.state.quotes.clear();
    rows = draw(true, 84, 6);
    EXPECT_EQ(rows[0], "  AAPL  no quote yet");
    EXPECT_EQ(cell_at(3, "BUY").fg, Color::White);
}

TEST_F(FormsView, ConfigEditorDxTradeHidesThePassword) {
    app.config_editor = ConfigEditor{};
    app.config_editor.url = "https://p.example";
    app.config_editor.username = "alice";
    // The password is masked with one '*' per byte, not per character: "pässw" has five characters
    // but six bytes, so six stars are shown.
    app.config_editor.password = "pässw";  // 6 bytes
    app.config_editor.focus = CFG_USERNAME;
    const auto rows = draw(false, 70, 14);
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "  Broker     dxTrade  |  IBKR    ←→/Space:toggle");
    EXPECT_EQ(rows[3], "  URL       https://p.example");
    EXPECT_EQ(rows[4], "  Username  alice▌");
    EXPECT_EQ(rows[5], "  Password  ******");
    EXPECT_THAT(rows[7], StartsWith("  Account   "));
    // The empty account field is padded to 42 columns before its hint.
    EXPECT_EQ(rows[7], "  Account   " + std::string(42, ' ') + "  optional");
    EXPECT_EQ(rows[8], "  Allow live No   |  Yes");
    EXPECT_EQ(rows[9], "  Reconnect  No   |  Yes");
    EXPECT_EQ(rows[10], "  Debug log " + std::string(42, ' ') + "  empty = off");
    EXPECT_EQ(rows[11], "  Theme      dark  |  light  |  mono");
    EXPECT_EQ(rows[12], "");
    EXPECT_EQ(rows[13], "  Tab:next field   Enter:save   Esc:cancel");
    EXPECT_EQ(cell_at(1, "dxTrade").style(), (term::Style{Color::Black, Color::Cyan, true}));
    EXPECT_EQ(cell_at(1, "IBKR").fg, Color::DarkGray);
    EXPECT_EQ(cell_at(8, "No").bg, Color::Cyan);
    EXPECT_EQ(cell_at(9, "Yes").bg, Color::Cyan);  // reconnecting is the default
    // A default ConfigEditor marks dark as the chosen theme and Yes as the chosen reconnect value.
    EXPECT_EQ(cell_at(11, "dark").style(), (term::Style{Color::Black, Color::Cyan, true}));  // the default
    EXPECT_EQ(cell_at(11, "mono").fg, Color::DarkGray);
}

TEST_F(FormsView, ConfigEditorThemeRowMarksTheChoiceAndTheFocus) {
    app.config_editor = ConfigEditor{};
    app.config_editor.url = "https://p.example";
    app.config_editor.theme = Theme::Mono;
    app.config_editor.focus = CFG_THEME;
    const auto rows = draw(false, 70, 14);
    EXPECT_EQ(rows[11], "  Theme      dark  |  light  |  mono");
    EXPECT_EQ(cell_at(11, "Theme").fg, Color::Gray);
    EXPECT_EQ(cell_at(11, "mono").style(), (term::Style{Color::Black, Color::Cyan, true}));
    // On the focused theme row, unchosen options are plain White, while on an unfocused row they
    // are DarkGray.
    EXPECT_EQ(cell_at(11, "dark").style(), (term::Style{Color::White, Color::Reset, false}));  // focused: White
}

TEST_F(FormsView, ConfigEditorIbkrShowsGatewayAndClientId) {
    app.config_editor = ConfigEditor{};
    app.config_editor.broker = BrokerType::Ibkr;
    app.config_editor.gateway = "127.0.0.1:4002";
    app.config_editor.client_id = "7";
    app.config_editor.allow_live = true;
    app.config_editor.focus = CFG_BROKER;
    app.config_editor.message = "Gateway address is required";
    const auto rows = draw(false, 70, 14);
    // For Ibkr, the gateway and client ID take the URL and username rows, and the password row is
    // left blank.
    EXPECT_EQ(rows[3], "  Gateway   127.0.0.1:4002");
    EXPECT_EQ(rows[4], "  Client ID 7");
    EXPECT_EQ(rows[5], "");
    // A message replaces the help line in the last row.
    EXPECT_EQ(rows[13], "  Gateway address is required");
    EXPECT_EQ(cell_at(1, "dxTrade").fg, Color::White);  // the focused choice's other option
    EXPECT_EQ(cell_at(8, "Yes").bg, Color::Cyan);
}

}  // namespace
}  // namespace quorvane::tui::testing
