// Keys while broker commands are in flight: a key gives its command to the
// session and returns at once; the screen says what is in flight; every other
// key keeps working; replies are written in the order the keys were pressed;
// a reply that comes after its session is gone is only logged. The test plays
// the worker, so nothing here waits.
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

class InFlight : public ConnectedApp {
protected:
    InFlight() {
        app.config.hotkeys = {{"!", "limit_buy", 1.0, 0.02}, {"@", "limit_sell", 2.0, std::nullopt}};
        app.state.positions = {position("TSLA", 10, "P-1"), position("AAPL", 5, "P-2")};
        app.positions_table.selected = 0;
        app.active_symbol = "TSLA";
        app.state.quotes["TSLA"] = quote("TSLA", 248.38, 248.40);
        app.state.quotes["AAPL"] = quote("AAPL", 189.30, 189.32);
    }
};

TEST_F(InFlight, AHotkeyOrderIsShownInFlightAndAnsweredLater) {
    press_only({ch('!')});
    EXPECT_THAT(broker->calls(), IsEmpty());  // nothing reached the broker on the key's thread
    EXPECT_EQ(app.status, "Sending Buy TSLA ×1 @ 248.42…");
    EXPECT_EQ(app.session()->in_flight(), 1u);

    commands->run_all();
    EXPECT_EQ(app.status, "Sending Buy TSLA ×1 @ 248.42…");  // not until the reply is taken
    take_command_replies(app);
    EXPECT_EQ(app.status, "Buy TSLA ×1 @ 248.42 → ORD-1");
    EXPECT_EQ(app.session()->in_flight(), 0u);
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(TSLA, BUY, 1, LIMIT, 248.42, DAY, -, -)"));
}

TEST_F(InFlight, EveryOtherKeyWorksWhileACommandIsInFlight) {
    press_only({ch('!')});
    // Selection, focus, popups: all at once, with the order still queued.
    press_only({key(KeyCodeKind::Down)});
    EXPECT_EQ(app.positions_table.selected, 1u);
    app.session_orders["C-1"] = order("C-1", "AAPL", "BUY", "WORKING");
    press_only({key(KeyCodeKind::Tab)});
    EXPECT_TRUE(app.focus_orders);
    press_only({ch('a')});
    EXPECT_EQ(app.mode, Mode::AccountSwitcher);
    press_only({key(KeyCodeKind::Esc)});
    EXPECT_EQ(app.mode, Mode::Normal);
    press_only({ch('b')});
    EXPECT_EQ(app.mode, Mode::OrderEntry);
    press_only({key(KeyCodeKind::Esc)});
    EXPECT_EQ(commands->queued(), 2u);  // the order, and the form's quote subscription
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(InFlight, ASecondPressIsASecondOrderAndRepliesComeInOrder) {
    broker->place_order_reply = std::string("ORD-1");
    press_only({ch('!'), ch('@')});
    EXPECT_EQ(app.status, "Sending Sell TSLA ×2 @ 248.38…");  // the newest action
    EXPECT_THAT(commands->queued_texts(),
                ElementsAre("Sending Buy TSLA ×1 @ 248.42…", "Sending Sell TSLA ×2 @ 248.38…"));
    press_only({ch('!')});
    EXPECT_EQ(commands->queued(), 3u);

    // The first reply lands while the others are still in flight.
    ASSERT_TRUE(commands->run_one());
    take_command_replies(app);
    EXPECT_EQ(app.status, "Buy TSLA ×1 @ 248.42 → ORD-1");
    EXPECT_EQ(app.session()->in_flight_text(), "Sending Buy TSLA ×1 @ 248.42…");
    broker->place_order_reply = Error::http("rejected");
    commands->run_all();
    take_command_replies(app);
    EXPECT_EQ(app.status, "Buy error: " + Error::http("rejected").to_string());
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(TSLA, BUY, 1, LIMIT, 248.42, DAY, -, -)",
                                             "place_order(TSLA, SELL, 2, LIMIT, 248.38, DAY, -, -)",
                                             "place_order(TSLA, BUY, 1, LIMIT, 248.42, DAY, -, -)"));
}

TEST_F(InFlight, FormOrdersShowTheirStateInTheForm) {
    press_only({ch('b')});
    ASSERT_EQ(app.mode, Mode::OrderEntry);
    type("3");  // qty after the prefilled symbol; the form prefilled the price
    press_only({key(KeyCodeKind::Enter)});
    EXPECT_EQ(app.order_entry.message, "Sending Buy TSLA ×3 @ 248.40…");
    EXPECT_EQ(app.mode, Mode::OrderEntry);
    settle();
    EXPECT_EQ(app.order_entry.message, "Sent: ORD-1");
    EXPECT_EQ(app.status, "Sent: ORD-1");
}

TEST_F(InFlight, CancelCloseRefreshAndSwitchAnswerThroughTheirReplies) {
    app.session_orders["C-1"] = order("C-1", "AAPL", "BUY", "WORKING");
    app.focus_orders = true;
    app.orders_table.selected = 0;
    press_only({ch('x')});
    EXPECT_EQ(app.status, "Sending cancel of C-1…");
    settle();
    EXPECT_EQ(app.status, "Cancelling C-1");

    app.focus_orders = false;
    press_only({ch('x')});
    EXPECT_EQ(app.status, "Sending close of TSLA…");
    settle();
    EXPECT_EQ(app.status, "Closing TSLA");

    broker->positions_reply = std::vector<Position>{position("TSLA", 4)};
    press_only({ch('r')});
    EXPECT_EQ(app.status, "Refreshing…");
    EXPECT_EQ(app.state.positions.size(), 2u);  // unchanged until the reply
    settle();
    EXPECT_EQ(app.status, "Refreshed");
    EXPECT_EQ(app.state.positions.size(), 1u);
}

TEST_F(InFlight, AQuoteSubscriptionTheBrokerRefusesIsSaid) {
    broker->subscribe_reply = Error::config("No quotes for ZZZZ: No security definition has been found");
    app.state.positions.push_back(position("ZZZZ", 1));
    app.positions_table.selected = 2;
    process_pending(app);  // the active symbol follows the row and subscribes
    EXPECT_EQ(app.active_symbol, "ZZZZ");
    settle();
    EXPECT_EQ(app.status, "config error: No quotes for ZZZZ: No security definition has been found");
}

TEST_F(InFlight, DisconnectActsAtOnceWhateverIsInFlight) {
    press_only({ch('!'), ch('@')});
    press_only({ch('d')});
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.connected());
    EXPECT_EQ(app.mode, Mode::Normal);
    // The broker hears of the disconnect (on its own thread), of nothing else.
    EXPECT_TRUE(wait_for_call("disconnect()"));
    EXPECT_THAT(broker->calls(), ElementsAre("disconnect()"));
    // A reply of the old session cannot reach the new state.
    commands->run_all();
    EXPECT_FALSE(take_command_replies(app));
    EXPECT_EQ(app.status, "Disconnected");
}

TEST_F(InFlight, QuitActsAtOnceWhateverIsInFlight) {
    press_only({ch('!')});
    EXPECT_TRUE(handle_key(app, ch('q')));
    EXPECT_THAT(broker->calls(), IsEmpty());
}

}  // namespace
}  // namespace quorvane::tui::testing
