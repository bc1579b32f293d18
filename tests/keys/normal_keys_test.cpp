// The built-in keys of the normal screen and the account switcher, against
// a scripted broker: which calls go out and what the status line says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connection.h"
#include "keys/key_fixture.h"
#include "quorvane/connect.h"

namespace quorvane::tui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quorvane::testing::order;
using quorvane::testing::paper_account;
using quorvane::testing::position;
using term::KeyCodeKind;

// Adds nothing to ConnectedApp, so each test starts connected to a scripted broker with account
// ACC and no hotkeys; press() runs every command a key gives and takes its reply before the next
// key, so calls and status can be checked straight after each press.
class NormalKeys : public ConnectedApp {};

TEST_F(NormalKeys, DownAndUpWrapFromNoSelection) {
    app.state.positions = {position("AAPL", 1), position("MSFT", 2)};
    press({key(KeyCodeKind::Down)});
    // Down from no selection counts as row 0 and goes to 1; the next Down from the last of two
    // rows wraps back to 0, and j acts as Down.
    EXPECT_EQ(app.positions_table.selected, 1u);  // no selection counts as row 0
    press({ch('j')});
    EXPECT_EQ(app.positions_table.selected, 0u);

    app.positions_table.selected.reset();
    // Up from no selection is row 0 minus one, which wraps to the last row; k acts as Up and wraps
    // the same way from row 0.
    press({key(KeyCodeKind::Up)});
    EXPECT_EQ(app.positions_table.selected, 1u);  // wraps to the last row
    press({ch('k')});
    EXPECT_EQ(app.positions_table.selected, 0u);
    press({ch('k')});
    EXPECT_EQ(app.positions_table.selected, 1u);
}

TEST_F(NormalKeys, NavigationOnAnEmptyTableSelectsNothing) {
    // With no rows, neither key selects anything, even a row 0.
    press({key(KeyCodeKind::Down), key(KeyCodeKind::Up)});
    EXPECT_FALSE(app.positions_table.selected);
}

TEST_F(NormalKeys, TabMovesTheFocusAndSelectsTheFirstRowOfANonEmptyTable) {
    app.session_orders["1"] = order("1", "AAPL", "BUY", "WORKING");
    // Tab selects the first row only because the Orders table has one.
    press({key(KeyCodeKind::Tab)});
    EXPECT_TRUE(app.focus_orders);
    EXPECT_EQ(app.orders_table.selected, 0u);
    // Up and Down now move in the Orders table.
    app.session_orders["2"] = order("2", "MSFT", "BUY", "WORKING");
    press({key(KeyCodeKind::Down)});
    EXPECT_EQ(app.orders_table.selected, 1u);
    EXPECT_FALSE(app.positions_table.selected);

    press({key(KeyCodeKind::Tab, term::SHIFT)});  // Tab with Shift is still Tab here
    EXPECT_FALSE(app.focus_orders);
    EXPECT_FALSE(app.positions_table.selected);  // no positions: nothing to select
}

TEST_F(NormalKeys, XWithoutSelectionClosesTheFirstPosition) {
    app.state.positions = {position("AAPL", 5, "P-1"), position("MSFT", 2, "P-2")};
    // No selection falls back to the first row; the broker gets the position reference first and
    // the symbol second.
    press({ch('x')});
    EXPECT_THAT(broker->calls(), ElementsAre("close_position(P-1, AAPL)"));
    EXPECT_EQ(app.status, "Closing AAPL");
}

TEST_F(NormalKeys, XOnPositionsReportsWhatIsMissing) {
    // Four cases in turn: no positions, a position with only a code, a position with an empty
    // symbol, and a position without a reference whose close the broker refuses.
    press({ch('x')});
    EXPECT_EQ(app.status, "No position selected — use ↑↓ to select");

    Position keyed;
    keyed.positionKey = PositionKey{std::nullopt, std::string("CODE-7")};
    app.state.positions = {keyed};
    press({ch('x')});
    // The position code stands in for both the symbol and the reference.
    EXPECT_THAT(broker->calls(), ElementsAre("close_position(CODE-7, CODE-7)"));

    broker->clear_calls();
    // An empty symbol stops the key before any broker call.
    app.state.positions = {position("", 1, "P-1")};
    press({ch('x')});
    EXPECT_EQ(app.status, "No symbol for position");
    EXPECT_THAT(broker->calls(), IsEmpty());

    app.state.positions = {position("AAPL", 1)};
    // This position has no reference, so the first argument of the call is empty; the broker error
    // is shown after "Close error: ".
    broker->close_reply = Error::http("no such position");
    press({ch('x')});
    EXPECT_THAT(broker->calls(), ElementsAre("close_position(, AAPL)"));
    EXPECT_EQ(app.status, "Close error: " + Error::http("no such position").to_string());
}

TEST_F(NormalKeys, XOnAFinalOrderCallsNothing) {
    app.focus_orders = true;
    app.session_orders["1"] = order("1", "AAPL", "BUY", "CANCELLED");
    // A final status is reported by name and nothing is sent.
    press({ch('x')});
    EXPECT_EQ(app.status, "Order already CANCELLED");
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(NormalKeys, XCancelsTheSelectedWorkingOrderByItsChainId) {
    app.focus_orders = true;
    app.session_orders["C-1"] = order("C-1", "AAPL", "BUY", "WORKING", "2024-05-01T10:00:00Z");
    app.session_orders["C-2"] = order("C-2", "MSFT", "BUY", "WORKING", "2024-05-01T11:00:00Z");
    // Rows are sorted by time, newest first, so row 1 is the older C-1; the cancel goes out with
    // the current account id and the chain id.
    app.orders_table.selected = 1;  // newest first: C-2, C-1
    press({ch('x')});
    EXPECT_THAT(broker->calls(), ElementsAre("cancel_order(ACC, C-1)"));
    EXPECT_EQ(app.status, "Cancelling C-1");

    broker->cancel_reply = Error::http("too late");
    // The same selection is still there, and this time the scripted broker refuses the cancel.
    press({ch('x')});
    EXPECT_EQ(app.status, "Cancel error: " + Error::http("too late").to_string());

    app.session_orders.clear();
    // With the orders cleared, the stale selection points at nothing and is reported as no
    // selection.
    press({ch('x')});
    EXPECT_EQ(app.status, "No order selected — use ↑↓ to select");
}

TEST_F(NormalKeys, XOnAnOrderWithoutIdsSaysSo) {
    app.focus_orders = true;
    Order anonymous = order("", "AAPL", "BUY", "WORKING");
    // Both the chain id and the order id are missing, so there is nothing to cancel by and no call
    // is made.
    anonymous.orderChainId = std::string();
    anonymous.orderId.reset();
    app.session_orders["k"] = anonymous;
    press({ch('x')});
    EXPECT_EQ(app.status, "No order ID");
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(NormalKeys, RefreshAppliesPositionsAndOrdersLogsThemAndAsksForHistory) {
    auto [sender, receiver] = make_channel<LogEvent>();
    // The logger is attached to the session, so the refreshed orders reach this channel as one
    // Orders event for account ACC.
    app.session()->order_logger = OrderLogger::attach(std::move(sender));
    broker->positions_reply = std::vector<Position>{position("AAPL", 3)};
    broker->orders_reply = std::vector<Order>{order("C-9", "AAPL", "BUY", "WORKING")};

    press({ch('r')});
    // The calls come in a fixed order: positions, then orders, then the history request; the
    // orders are also keyed by chain id in session_orders.
    EXPECT_THAT(broker->calls(), ElementsAre("get_positions()", "get_orders()", "request_order_history(range)"));
    EXPECT_EQ(app.status, "Refreshed");
    ASSERT_EQ(app.state.positions.size(), 1u);
    ASSERT_EQ(app.state.orders.size(), 1u);
    EXPECT_TRUE(app.session_orders.contains("C-9"));

    LogEvent logged;
    ASSERT_EQ(receiver.try_recv(logged), RecvStatus::Value);
    const auto& orders = std::get<LogEvent::Orders>(logged.value);
    EXPECT_EQ(orders.account_id, "ACC");
    EXPECT_EQ(orders.orders.size(), 1u);
}

TEST_F(NormalKeys, RefreshStopsAtTheFirstError) {
    broker->positions_reply = std::vector<Position>{position("AAPL", 3)};
    broker->orders_reply = Error::http("down");
    // Positions are applied as soon as they arrive, so an orders failure leaves them in place and
    // skips the history request.
    press({ch('r')});
    EXPECT_EQ(app.status, "Refresh error: " + Error::http("down").to_string());
    EXPECT_EQ(app.state.positions.size(), 1u);  // the positions stay applied
    EXPECT_THAT(broker->calls(), ElementsAre("get_positions()", "get_orders()"));

    broker->clear_calls();
    // A positions failure stops the refresh before the orders are asked for.
    broker->positions_reply = Error::http("down");
    press({ch('r')});
    EXPECT_THAT(broker->calls(), ElementsAre("get_positions()"));

    // A failed history request is only logged.
    broker->positions_reply = std::vector<Position>{};
    broker->orders_reply = std::vector<Order>{};
    // Positions and orders succeed here, so only the history request fails, and the status still
    // says Refreshed.
    broker->history_reply = Error::http("no history");
    press({ch('r')});
    EXPECT_EQ(app.status, "Refreshed");
}

TEST_F(NormalKeys, ConnectAndDisconnectKeysFollowTheConnectionState) {
    // c while connected only gives a hint; d with Ctrl still disconnects, because a character key
    // acts whatever its modifiers.
    press({ch('c')});
    EXPECT_EQ(app.status, "Already connected — press d to disconnect");
    press({ch('d', term::CTRL)});  // characters act whatever the modifiers
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.connected());
    // The broker hears of it on a thread of its own.
    EXPECT_TRUE(wait_for_call("disconnect()"));
    EXPECT_THAT(broker->calls(), ElementsAre("disconnect()"));

    press({ch('d')});
    EXPECT_EQ(app.status, "Not connected");

    // The connect function is swapped for one that fails at login, so c starts a connection that
    // stays in the connecting state here.
    set_connect_function(
        [](const Config&, const CredentialStore&) -> Result<BrokerSession> { return Error::login("scripted"); });
    press({ch('c')});
    EXPECT_TRUE(app.connecting());
    EXPECT_EQ(app.status, "Connecting to dxTrade…");
    // While a connection is being made, c gives the same hint as when connected, and d ends the
    // attempt.
    press({ch('c')});
    EXPECT_EQ(app.status, "Already connected — press d to disconnect");
    press({ch('d')});
    EXPECT_FALSE(app.connecting());
    EXPECT_EQ(app.status, "Disconnected");
    // connect_broker is put back so the scripted failure is not left in place after this test.
    set_connect_function([](const Config& c, const CredentialStore& s) { return connect_broker(c, s); });
}

TEST_F(NormalKeys, BrokerActionsWithoutConnectionSayNotConnected) {
    // disconnect_session waits for the broker's disconnect and clears the calls, so any later call
    // would show up here.
    disconnect_session();
    for (char32_t c : {U'a', U'r', U'x'}) {
        // The status is cleared before each key, so each key must set "Not connected" itself and
        // cannot leave the previous key's text.
        app.status.clear();
        press({ch(c)});
        EXPECT_EQ(app.status, "Not connected") << static_cast<char>(c);
    }
    // b gives the longer hint and does not open the form.
    press({ch('b')});
    EXPECT_EQ(app.status, "Not connected — press c to connect");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(NormalKeys, DisconnectedOtherKeysDoNothing) {
    disconnect_session();
    // The default hotkeys plus z, with a quote for the active symbol: a connected app would send
    // orders on them.
    app.config.hotkeys = default_hotkeys();
    app.config.hotkeys.push_back({"z", "limit_buy", 1.0, std::nullopt});
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = quorvane::testing::quote("AAPL", 1, 2);
    for (const term::KeyEvent& k : {ch('z'), ch('!'), ch('1', term::ALT), ch('C', term::SHIFT),
                                    key(KeyCodeKind::Enter), key(KeyCodeKind::BackTab, term::SHIFT),
                                    term::KeyEvent(term::KeyCode::function(5))}) {
        // normal_key returns true only for quit; each key returns false here and sets no status.
        EXPECT_FALSE(normal_key(app, k));
    }
    EXPECT_EQ(app.status, "");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(NormalKeys, QuitIsQWhateverTheModifiers) {
    // q quits with or without Ctrl, but Shift-Q arrives as the character Q and is not q.
    EXPECT_TRUE(normal_key(app, ch('q')));
    EXPECT_TRUE(normal_key(app, ch('q', term::CTRL)));
    EXPECT_FALSE(normal_key(app, ch('Q', term::SHIFT)));
}

TEST_F(NormalKeys, EscOpensTheEditorRebuiltFromTheConfiguration) {
    app.config.broker.base_url = "https://platform.example";
    // A leftover URL and focus stand for edits from an earlier visit; Esc throws both away.
    app.config_editor.url = "left over edit";
    app.config_editor.focus = CFG_ACCOUNT;
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config_editor.url, "https://platform.example");
    EXPECT_EQ(app.config_editor.focus, CFG_BROKER);
}

TEST_F(NormalKeys, AccountSwitcherOpensOnTheCurrentAccount) {
    app.state.accounts = {paper_account("A"), paper_account("B"), paper_account("C")};
    app.state.current_account = paper_account("B");
    press({ch('a')});
    EXPECT_EQ(app.mode, Mode::AccountSwitcher);
    // The cursor opens on the current account, B at index 1.
    EXPECT_EQ(app.account_cursor, 1u);

    // From 1, two Downs go to 2 and then wrap to 0; k from 0 wraps to 2; Ctrl-j from 2 wraps to 0.
    press({key(KeyCodeKind::Down), key(KeyCodeKind::Down)});
    EXPECT_EQ(app.account_cursor, 0u);
    press({ch('k')});
    EXPECT_EQ(app.account_cursor, 2u);
    press({ch('j', term::CTRL)});
    EXPECT_EQ(app.account_cursor, 0u);
    press({ch('x')});  // not a switcher key
    EXPECT_EQ(app.mode, Mode::AccountSwitcher);
    // x is ignored in the switcher, while q closes it.
    press({ch('q')});
    EXPECT_EQ(app.mode, Mode::Normal);

    // Without a current account, the cursor keeps its last value, 2.
    app.state.current_account.reset();
    app.account_cursor = 2;
    press({ch('a')});
    EXPECT_EQ(app.account_cursor, 2u);  // no current account: the cursor stays

    // Enter switches to accounts[2], C, asks for its order history and goes back to the normal
    // screen.
    press({key(KeyCodeKind::Enter)});
    EXPECT_THAT(broker->calls(), ElementsAre("switch_account(C)", "request_order_history(range)"));
    EXPECT_EQ(app.status, "Switching to C");
    EXPECT_EQ(app.mode, Mode::Normal);
}

TEST_F(NormalKeys, AccountSwitcherNeedsAccounts) {
    // With no accounts to choose from, the switcher does not open.
    app.state.accounts.clear();
    press({ch('a')});
    EXPECT_EQ(app.status, "No accounts available");
    EXPECT_EQ(app.mode, Mode::Normal);
}

}  // namespace
}  // namespace quorvane::tui::testing
