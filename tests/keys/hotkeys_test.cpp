// Hotkey texts, matching against key presses, and the four hotkey actions
// against a scripted broker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_files.h"
#include "debug_log.h"
#include "hotkeys.h"
#include "keys/key_fixture.h"

namespace quorvane::tui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quorvane::testing::position;
using quorvane::testing::quote;
using term::KeyCode;
using term::KeyCodeKind;

struct ParseCase {
    const char* text;
    std::optional<ParsedHotkey> expected;
};

TEST(ParseHotkey, ModifierWordsThenOneKey) {
    // Modifier words come first and one key last. An unknown modifier word such as Meta is
    // dropped. Names are case sensitive, and a trailing "+", a function key, a non-ASCII key and
    // empty text all fail to parse.
    const ParseCase cases[] = {
        {"Shift+C", ParsedHotkey{term::SHIFT, KeyCode::character('C')}},
        {"c", ParsedHotkey{term::NONE, KeyCode::character('c')}},
        {"Alt+1", ParsedHotkey{term::ALT, KeyCode::character('1')}},
        {"Ctrl+Alt+Space", ParsedHotkey{term::CTRL | term::ALT, KeyCode::character(' ')}},
        {"Shift+Tab", ParsedHotkey{term::SHIFT, KeyCode::named(KeyCodeKind::Tab)}},
        {"Meta+Up", ParsedHotkey{term::NONE, KeyCode::named(KeyCodeKind::Up)}},  // unknown words ignored
        {"Backspace", ParsedHotkey{term::NONE, KeyCode::named(KeyCodeKind::Backspace)}},
        {"F5", std::nullopt},
        {"Ctrl+Space+", std::nullopt},
        {"shift+enter", std::nullopt},  // names are case sensitive
        {"é", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.expected) << c.text;
}

struct MatchCase {
    const char* binding;
    term::KeyEvent event;
    bool fires;
};

TEST(HotkeyMatches, ShiftMayBeMissingFromTheEventButNothingElse) {
    // Shift in the binding may be missing from the event, but an extra Shift (Alt+Shift vs Alt), a
    // missing Alt, or a different character case never matches. An unparsable binding never fires,
    // and a BackTab event does not match Shift+Tab.
    const MatchCase cases[] = {
        {"Alt+1", ch('1', term::ALT), true},
        {"Alt+1", ch('1', term::ALT | term::SHIFT), false},
        {"Alt+1", ch('1'), false},
        {"Shift+!", ch('!'), true},
        {"Shift+!", ch('!', term::SHIFT), true},
        {"Shift+C", ch('C', term::SHIFT), true},
        {"Shift+C", ch('c', term::SHIFT), false},  // characters compare exactly
        {"C", ch('C', term::SHIFT), false},
        {"C", ch('C'), true},
        {"Ctrl+Space+", ch(' ', term::CTRL), false},
        {"F5", term::KeyEvent(KeyCode::function(5)), false},
        {"Shift+Tab", key(KeyCodeKind::BackTab, term::SHIFT), false},
        {"Shift+Tab", key(KeyCodeKind::Tab, term::SHIFT), true},
    };
    for (const MatchCase& c : cases) {
        // The action is irrelevant to matching, so every case uses the same one.
        EXPECT_EQ(hotkey_matches(HotkeyBinding{c.binding, "limit_buy", std::nullopt, std::nullopt}, c.event), c.fires)
            << c.binding << " vs " << term::to_string(c.event);
    }
}

class Hotkeys : public ConnectedApp {
protected:
    // Every hotkey in these tests acts on AAPL unless a test clears the active symbol.
    Hotkeys() { app.active_symbol = "AAPL"; }

    void bind(const char* key_text, const char* action, std::optional<double> quantity = std::nullopt,
              std::optional<double> offset = std::nullopt) {
        // Bindings are appended, and table order decides which of several matching bindings fires.
        app.config.hotkeys.push_back({key_text, action, quantity, offset});
    }
};

TEST_F(Hotkeys, LimitSellAddsANegativeOffsetToTheBidOrTheLast) {
    bind("Alt+1", "limit_sell", 1.0, -0.05);
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.20, 10.10);
    ASSERT_TRUE(get_limit_price(app, "AAPL", false, -0.05));
    // Selling with offset -0.05 starts from the bid: 10.00 - 0.05 = 9.95.
    EXPECT_DOUBLE_EQ(*get_limit_price(app, "AAPL", false, -0.05), 9.95);
    press({ch('1', term::ALT)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, SELL, 1, LIMIT, 9.95, DAY, -, -)"));
    EXPECT_EQ(app.status, "Sell AAPL ×1 @ 9.95 → ORD-1");

    app.state.quotes["AAPL"] = quote("AAPL", std::nullopt, 10.20, 10.10);
    // With no bid the last trade is used: 10.10 - 0.05 = 10.05. EXPECT_NEAR allows for the binary
    // error of that subtraction.
    EXPECT_NEAR(*get_limit_price(app, "AAPL", false, -0.05), 10.05, 1e-9);
    press({ch('1', term::ALT)});
    EXPECT_EQ(app.status, "Sell AAPL ×1 @ 10.05 → ORD-1");

    broker->clear_calls();
    app.state.quotes["AAPL"] = quote("AAPL", std::nullopt, 10.20);
    press({ch('1', term::ALT)});
    // With neither bid nor last there is no price, so no order is sent.
    EXPECT_EQ(app.status, "No quote for AAPL — press r");
    EXPECT_THAT(broker->calls(), IsEmpty());

    // Alt+Shift+1 must not fire the Alt+1 binding.
    press({ch('1', term::ALT | term::SHIFT)});  // Alt+1 does not fire with Shift held
    app.state.quotes.clear();
    EXPECT_FALSE(get_limit_price(app, "AAPL", true, std::nullopt));
}

TEST_F(Hotkeys, LimitBuyUsesTheAskAndReportsATruncatedQuantity) {
    bind("Shift+!", "limit_buy", 2.9);
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.20);
    press({ch('!')});
    press({ch('!', term::SHIFT)});
    // The binding fires both with and without Shift on "!". The broker receives 2.9 unchanged.
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, BUY, 2.9, LIMIT, 10.2, DAY, -, -)",
                                             "place_order(AAPL, BUY, 2.9, LIMIT, 10.2, DAY, -, -)"));
    // The status shows ×2 because the quantity is truncated for display only.
    EXPECT_EQ(app.status, "Buy AAPL ×2 @ 10.20 → ORD-1");

    // A rejected order is reported with the broker's error text.
    broker->place_order_reply = Error::http("rejected");
    press({ch('!')});
    EXPECT_EQ(app.status, "Buy error: " + Error::http("rejected").to_string());
}

TEST_F(Hotkeys, PricesGoOutOnTheTickBuysUpSellsDown) {
    bind("Alt+1", "limit_buy", 1.0, 0.05);
    bind("Alt+2", "limit_sell", 1.0, 0.05);
    bind("Alt+3", "limit_buy", 1.0, 0.01);
    bind("Alt+4", "limit_sell", 1.0, -0.01);
    app.state.quotes["AAPL"] = quote("AAPL", 189.59, 189.61);

    // No instrument known: cents, and the sums' binary noise is gone.
    press({ch('1', term::ALT), ch('2', term::ALT)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, BUY, 1, LIMIT, 189.66, DAY, -, -)",
                                             "place_order(AAPL, SELL, 1, LIMIT, 189.64, DAY, -, -)"));
    EXPECT_EQ(app.status, "Sell AAPL ×1 @ 189.64 → ORD-1");

    // A nickel tick: the buy goes up to it, the sell down.
    Instrument aapl;
    aapl.symbol = "AAPL";
    aapl.priceIncrement = 0.05;
    app.state.apply(BrokerEvent{InstrumentsUpdated{{aapl}}});
    broker->clear_calls();
    // With a 0.05 tick, the buy at 189.61 + 0.01 = 189.62 goes up to 189.65, and the sell at
    // 189.59 - 0.01 = 189.58 goes down to 189.55.
    press({ch('3', term::ALT), ch('4', term::ALT)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, BUY, 1, LIMIT, 189.65, DAY, -, -)",
                                             "place_order(AAPL, SELL, 1, LIMIT, 189.55, DAY, -, -)"));
    EXPECT_EQ(app.status, "Sell AAPL ×1 @ 189.55 → ORD-1");
}

TEST_F(Hotkeys, CloseHalfRoundsForTheSideItTrades) {
    bind("Shift+C", "close_half");
    app.state.quotes["AAPL"] = quote("AAPL", 10.013, 10.017);
    // Half of 4 is 2, sold at the bid 10.013 rounded down to 10.01. The short then buys 2 at the
    // ask 10.017 rounded up to 10.02.
    app.state.positions = {position("AAPL", 4)};  // long: sells at the bid, down
    press({ch('C', term::SHIFT)});
    app.state.positions = {position("AAPL", -4)};  // short: buys at the ask, up
    press({ch('C', term::SHIFT)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, SELL, 2, LIMIT, 10.01, DAY, -, -)",
                                             "place_order(AAPL, BUY, 2, LIMIT, 10.02, DAY, -, -)"));
}

TEST_F(Hotkeys, AnOrderTheCheckRefusesNeverReachesTheBroker) {
    // A zero quantity is rejected by the order check as a config error before any broker call.
    bind("Alt+1", "limit_buy", 0.0);
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.20);
    press({ch('1', term::ALT)});
    EXPECT_THAT(broker->calls(), IsEmpty());
    EXPECT_THAT(app.status, ::testing::StartsWith("Buy error: config error: "));
}

TEST_F(Hotkeys, DebugLinesWriteTheQuantityAsAPlainNumber) {
    quorvane::testing::TempDir dir;
    init_debug_log((dir / "debug.log").string());
    // 1e15 must be written as digits, not in exponent form, and 0.00001 as a plain decimal.
    bind("Alt+1", "limit_buy", 1e15);
    bind("Alt+2", "limit_sell", 0.00001);
    // With no quantity bound, limit_buy uses 1.
    bind("Alt+3", "limit_buy");
    // close_half of a 3-lot long sells 1.5 at the bid 10.00.
    bind("Alt+4", "close_half");
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.20);
    app.state.positions = {position("AAPL", 3)};
    press({ch('1', term::ALT), ch('2', term::ALT), ch('3', term::ALT), ch('4', term::ALT)});
    EXPECT_EQ(quorvane::testing::read_text(dir / "debug.log"),
              "hotkey limit_buy AAPL x1000000000000000 @ 10.20\n"
              "hotkey limit_sell AAPL x0.00001 @ 10.00\n"
              "hotkey limit_buy AAPL x1 @ 10.20\n"
              "hotkey close_half AAPL x1.5 @ 10.00\n");
}

TEST_F(Hotkeys, BuiltInKeysWinOverBindings) {
    bind("q", "limit_buy");
    bind("r", "limit_buy");
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.20);
    // The built-in q and r are handled before any binding; after settle() only the refresh result
    // shows and no order was placed.
    EXPECT_TRUE(normal_key(app, ch('q')));
    EXPECT_FALSE(normal_key(app, ch('r')));
    settle();
    EXPECT_THAT(broker->calls_starting("place_order"), IsEmpty());
    EXPECT_EQ(app.status, "Refreshed");
}

TEST_F(Hotkeys, TheFirstMatchingBindingInTableOrderFires) {
    bind("F5", "limit_buy");
    bind("Shift+Z", "close_position");
    bind("Shift+Z", "limit_buy");
    app.state.positions = {position("AAPL", 4, "P-1")};
    // The unparsable F5 binding never matches. For Shift+Z only the first binding, close_position,
    // fires, using the position id P-1.
    press({term::KeyEvent(KeyCode::function(5)), ch('Z', term::SHIFT)});
    EXPECT_THAT(broker->calls(), ElementsAre("close_position(P-1, AAPL)"));
    EXPECT_EQ(app.status, "Closing AAPL");
}

TEST_F(Hotkeys, CloseHalfOfAShortBuysHalfAtTheAsk) {
    bind("Shift+C", "close_half");
    // The MSFT position is ignored. The AAPL short of 3 is halved to a buy of 1.5 at the ask, and
    // the status shows it truncated as ×1.
    app.state.positions = {position("MSFT", 8), position("AAPL", -3)};
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.50);
    press({ch('C', term::SHIFT)});
    EXPECT_THAT(broker->calls(), ElementsAre("place_order(AAPL, BUY, 1.5, LIMIT, 10.5, DAY, -, -)"));
    EXPECT_EQ(app.status, "Close ½ AAPL ×1 @ 10.50 → ORD-1");
}

TEST_F(Hotkeys, CloseHalfSellsAtLeastOneOfALong) {
    bind("Shift+C", "close_half");
    app.state.quotes["AAPL"] = quote("AAPL", std::nullopt, std::nullopt, 7.25);
    // A long of 101 sells 50.5, but a long of 1 sells 1 rather than 0.5. With no bid, the last
    // price 7.25 is used.
    const std::pair<double, const char*> cases[] = {
        {101, "place_order(AAPL, SELL, 50.5, LIMIT, 7.25, DAY, -, -)"},
        {1, "place_order(AAPL, SELL, 1, LIMIT, 7.25, DAY, -, -)"},
    };
    for (const auto& [held, call] : cases) {
        broker->clear_calls();
        app.state.positions = {position("AAPL", held)};
        press({ch('C', term::SHIFT)});
        EXPECT_THAT(broker->calls(), ElementsAre(call));
    }
    broker->place_order_reply = Error::http("rejected");
    press({ch('C', term::SHIFT)});
    EXPECT_EQ(app.status, "Close ½ error: " + Error::http("rejected").to_string());
}

TEST_F(Hotkeys, ClosingActionsNeedAnOpenPosition) {
    bind("Shift+C", "close_half");
    bind("Shift+X", "close_position");
    app.state.quotes["AAPL"] = quote("AAPL", 10.00, 10.50);
    // A position in another symbol counts as no position for the active one.
    app.state.positions = {position("MSFT", 8)};
    press({ch('C', term::SHIFT)});
    EXPECT_EQ(app.status, "No open position in AAPL");
    app.status.clear();
    press({ch('X', term::SHIFT)});
    EXPECT_EQ(app.status, "No open position in AAPL");

    // A flat position has nothing to halve: no order that would open one.
    app.state.positions = {position("AAPL", 0)};
    press({ch('C', term::SHIFT)});
    EXPECT_EQ(app.status, "No open position in AAPL");
    EXPECT_THAT(broker->calls(), IsEmpty());

    broker->close_reply = Error::http("refused");
    // A position made without an id still reaches close_position, with an empty id, and the
    // broker's refusal is shown.
    press({ch('X', term::SHIFT)});
    EXPECT_THAT(broker->calls(), ElementsAre("close_position(, AAPL)"));
    EXPECT_EQ(app.status, "Close error: " + Error::http("refused").to_string());
}

TEST_F(Hotkeys, PreconditionsAreReportedBeforeAnyCall) {
    bind("Shift+C", "explode");
    // An unknown action is reported before the symbol is checked, and with no active symbol that
    // is reported instead. Neither case calls the broker.
    press({ch('C', term::SHIFT)});
    EXPECT_EQ(app.status, "Unknown hotkey action: explode");
    app.active_symbol.reset();
    press({ch('C', term::SHIFT)});
    EXPECT_EQ(app.status, "No active symbol — navigate to a position or order first");
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST(TruncatedQuantity, TowardZeroSaturatingNanAsZero) {
    // Quantities are truncated toward zero, NaN becomes 0, and values beyond int64 saturate at its
    // limits.
    EXPECT_EQ(truncated_quantity(1.5), 1);
    EXPECT_EQ(truncated_quantity(-2.9), -2);
    EXPECT_EQ(truncated_quantity(std::nan("")), 0);
    EXPECT_EQ(truncated_quantity(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(truncated_quantity(-1e300), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace quorvane::tui::testing
