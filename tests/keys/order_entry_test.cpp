// The order entry form: opening and prefill, typing, focus, and sending
// against a scripted broker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/key_fixture.h"

namespace quorvane::tui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quorvane::testing::order;
using quorvane::testing::position;
using quorvane::testing::quote;
using term::KeyCodeKind;

// Each test opens the form with b or s against the scripted broker and then checks fields, focus,
// broker calls and the form's message.
class OrderEntryForm : public ConnectedApp {
protected:
    // form is a reference to app.order_entry; the base class builds app first, so it is valid from
    // the start.
    OrderEntry& form = app.order_entry;
};

// The selected row 1 gives "msft" as it stands, focus goes straight to Qty, and the price comes
// from the ask, 20.25; the old message is cleared and quotes are subscribed under the symbol
// unchanged.
TEST_F(OrderEntryForm, OpensOnTheSelectedPositionUnchangedAndSendsItUpperCased) {
    app.state.positions = {position("AAPL", 1), position("msft", 2)};
    app.positions_table.selected = 1;
    app.state.quotes["msft"] = quote("msft", 20.00, 20.25);
    app.order_entry.message = "old";

    press({ch('b')});
    EXPECT_EQ(app.mode, Mode::OrderEntry);
    EXPECT_EQ(form.symbol, "msft");
    EXPECT_EQ(form.focus, OE_QTY);
    EXPECT_EQ(form.price, "20.25");
    EXPECT_EQ(form.message, "");
    EXPECT_THAT(broker->calls(), ElementsAre("subscribe_quotes(msft)"));

    broker->clear_calls();
    type("2");
    press({key(KeyCodeKind::Enter)});
    // Only the order that is sent upper-cases the symbol: MSFT goes to the broker while the form
    // keeps msft.
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(MSFT, BUY, 2, LIMIT, 20.25, DAY, -, -)"));
    EXPECT_EQ(form.message, "Sent: ORD-1");
    EXPECT_EQ(app.mode, Mode::OrderEntry);  // stays open for the next order
    EXPECT_EQ(form.symbol, "msft");
}

TEST_F(OrderEntryForm, SellTakesTheSymbolOfTheSelectedOrderAndTheBid) {
    app.focus_orders = true;
    app.session_orders["1"] = order("1", "TSLA", "BUY", "WORKING");
    app.orders_table.selected = 0;
    app.state.quotes["TSLA"] = quote("TSLA", 99.5, 100.0);
    // s uses the bid, 99.5, shown with two decimals; with focus on Orders, the symbol comes from
    // the selected order.
    press({ch('s')});
    EXPECT_EQ(form.side, OrderSide::Sell);
    EXPECT_EQ(form.symbol, "TSLA");
    EXPECT_EQ(form.price, "99.50");
}

TEST_F(OrderEntryForm, FallsBackToTheActiveSymbolThenToNothing) {
    app.active_symbol = "IBM";
    press({ch('b')});
    EXPECT_EQ(form.symbol, "IBM");
    EXPECT_EQ(form.price, "");  // no quote yet
    press({key(KeyCodeKind::Esc)});

    // With neither a selection nor an active symbol, the form opens empty on the Symbol field and
    // subscribes to nothing.
    app.active_symbol.reset();
    broker->clear_calls();
    press({ch('b')});
    EXPECT_EQ(form.symbol, "");
    EXPECT_EQ(form.focus, OE_SYMBOL);
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(OrderEntryForm, TypingUpperCasesTheSymbolAndKeepsOnlyNumberCharacters) {
    press({ch('b')});
    type("aapl");
    EXPECT_EQ(form.symbol, "AAPL");
    press({key(KeyCodeKind::Tab)});
    // Leaving the Symbol field with Tab subscribes to the symbol that was typed.
    EXPECT_THAT(broker->calls(), ElementsAre("subscribe_quotes(AAPL)"));
    EXPECT_EQ(form.focus, OE_QTY);
    // The quantity keeps only digits and a point, so "1,5" becomes "15".
    type("1,5");
    press({ch(' ')});  // Space on Qty does nothing
    EXPECT_EQ(form.qty, "15");
    press({key(KeyCodeKind::Tab)});
    // "1a.2" drops the letter and leaves "1.2".
    type("1a.2");
    EXPECT_EQ(form.price, "1.2");
    press({key(KeyCodeKind::Backspace)});
    EXPECT_EQ(form.price, "1.");
}

TEST_F(OrderEntryForm, SpaceAndArrowsToggleOnlyTheChoices) {
    press({ch('b')});
    // Focus is set directly to reach the choice fields; Space and Left/Right cycle them, and
    // characters do nothing there.
    form.focus = OE_TIF;
    press({ch(' ')});
    EXPECT_EQ(form.tif, TimeInForce::Gtc);
    type("x");  // characters are ignored on choices
    press({key(KeyCodeKind::Left)});
    EXPECT_EQ(form.tif, TimeInForce::Day);
    form.focus = OE_SIDE;
    press({key(KeyCodeKind::Right)});
    EXPECT_EQ(form.side, OrderSide::Sell);
    form.focus = OE_TYPE;
    press({ch(' ')});
    EXPECT_EQ(form.order_type, OrderKind::Market);
    form.focus = OE_SYMBOL;
    // On the Symbol field, Left does nothing and Space is text, so the empty symbol becomes " ".
    press({key(KeyCodeKind::Left), ch(' ')});
    EXPECT_EQ(form.symbol, " ");
}

TEST_F(OrderEntryForm, OnlyTabWithShiftMovesBackward) {
    press({ch('b')});
    // The form opens on Symbol; BackTab does not move the focus, but Tab with Shift goes back and
    // wraps to TIF, and Tab goes forward from TIF around to Symbol.
    press({key(KeyCodeKind::BackTab, term::SHIFT)});
    EXPECT_EQ(form.focus, OE_SYMBOL);
    press({key(KeyCodeKind::Tab, term::SHIFT)});
    EXPECT_EQ(form.focus, OE_TIF);
    press({key(KeyCodeKind::Tab)});
    EXPECT_EQ(form.focus, OE_SYMBOL);
    EXPECT_THAT(broker->calls(), IsEmpty());  // no symbol: nothing to subscribe
}

TEST_F(OrderEntryForm, MarketOrdersSendNoPrice) {
    press({ch('b')});
    type("ibm");
    form.qty = "3";
    // A set price and an empty one both send "-" for a market order.
    for (const char* price : {"12.5", ""}) {
        form.price = price;
        form.order_type = OrderKind::Market;
        form.tif = TimeInForce::Gtc;
        press({key(KeyCodeKind::Enter)});
    }
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(IBM, BUY, 3, MARKET, -, GTC, -, -)",
                                             "place_order(IBM, BUY, 3, MARKET, -, GTC, -, -)"));
}

TEST_F(OrderEntryForm, SendReportsTheFirstProblemAndKeepsTheFields) {
    press({ch('b')});
    struct Case {
        const char* symbol;
        const char* qty;
        const char* price;
        const char* message;
    };
    // Checks run in the order symbol, quantity, price, and only the first failure is shown; "0"
    // and "0.00" fail as not positive.
    const Case cases[] = {
        {"  ", "1", "1", "Enter symbol"},
        {"AAPL", ".", "1", "Enter valid quantity"},
        {"AAPL", "1.2.3", "1", "Enter valid quantity"},
        {"AAPL", "0", "1", "Enter valid quantity"},
        {"AAPL", "", "1", "Enter valid quantity"},
        {"AAPL", "1", "", "Enter valid price"},
        {"AAPL", "1", "0.00", "Enter valid price"},
        {"AAPL", "1", "1..", "Enter valid price"},
    };
    for (const Case& c : cases) {
        form.symbol = c.symbol;
        form.qty = c.qty;
        form.price = c.price;
        press({key(KeyCodeKind::Enter)});
        EXPECT_EQ(form.message, c.message) << c.symbol << "/" << c.qty << "/" << c.price;
        EXPECT_EQ(form.qty, c.qty);
    }
    EXPECT_THAT(broker->calls(), IsEmpty());

    // Trimming comes before parsing, so " .5" is sent as 0.5 and "7." as 7, and the symbol is sent
    // as AAPL.
    form.symbol = " aapl ";
    form.qty = " .5";
    form.price = "7.";
    broker->place_order_reply = Error::http("rejected");
    press({key(KeyCodeKind::Enter)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, BUY, 0.5, LIMIT, 7, DAY, -, -)"));
    EXPECT_EQ(form.message, "Error: " + Error::http("rejected").to_string());

    // After the session is dropped, Enter reports in the form itself.
    disconnect_session();
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(form.message, "Not connected");
}

TEST_F(OrderEntryForm, AnEmptiedPriceIsRefilledFromTheQuote) {
    app.active_symbol = "AAPL";
    press({ch('b')});
    EXPECT_EQ(form.price, "");
    // The subscribed quote arrives; the next key fills the price.
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, std::nullopt, 10.10);
    press({key(KeyCodeKind::Left)});
    EXPECT_EQ(form.price, "10.10");

    form.focus = OE_PRICE;
    form.price = "9";
    // Backspace on "9" empties the price, and the same key then refills it from the quote.
    press({key(KeyCodeKind::Backspace)});
    EXPECT_EQ(form.price, "10.10");

    // Enter and Esc do not refill.
    form.price.clear();
    form.qty = "1";
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(form.message, "Enter valid price");
    EXPECT_EQ(form.price, "");
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(form.price, "");
    EXPECT_EQ(form.qty, "1");  // the content stays until the next opening
}

}  // namespace
}  // namespace quorvane::tui::testing
