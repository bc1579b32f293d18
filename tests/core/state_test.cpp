// AppState reducer: account tracking, buffering, metrics cache, merges.
#include "quorvane/state.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

Account account(const std::string& id) {
    Account a;
    a.id = id;
    return a;
}

Order order(const std::string& id) {
    Order o;
    o.orderId = id;
    return o;
}

// The key carries only the instrument id, which is what the reducer's symbol fill looks up.
Position position(std::optional<std::string> symbol, std::optional<std::string> instrument_id) {
    Position p;
    p.symbol = std::move(symbol);
    if (instrument_id) p.positionKey = PositionKey{instrument_id, std::nullopt};
    return p;
}

Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                      std::optional<std::string> description = std::nullopt) {
    Instrument i;
    i.id = std::move(id);
    i.symbol = std::move(symbol);
    i.description = std::move(description);
    return i;
}

AccountMetrics metrics_with_equity(double equity) {
    AccountMetrics m;
    m.equity = equity;
    return m;
}

std::vector<std::optional<std::string>> order_ids(const std::vector<Order>& orders) {
    std::vector<std::optional<std::string>> ids;
    for (const auto& o : orders) ids.push_back(o.orderId);
    return ids;
}

// A state knowing accounts A and B, with A current.
class StateWithAccounts : public ::testing::Test {
protected:
    // One accounts event both sets the account list and makes A current.
    void SetUp() override { state.apply(AccountsUpdated{{account("A"), account("B")}, account("A")}); }
    AppState state = AppState::make_new();
};

TEST(AppStateTest, StartsEmptyAndDisconnected) {
    const AppState state = AppState::make_new();
    EXPECT_EQ(state.status, "Disconnected");
    EXPECT_FALSE(state.current_account);
    EXPECT_FALSE(state.metrics);
    EXPECT_TRUE(state.orders.empty());
    EXPECT_TRUE(state.quotes.empty());
}

// Lists for an account that is not current yet are held in pending_orders by account id. A new
// list replaces the held one instead of appending to it.
TEST(AppStateTest, BufferedOrdersBecomeCurrentWhenTheirAccountDoes) {
    AppState state = AppState::make_new();
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(OrdersUpdated{"A", {order("2"), order("3")}});  // only the last list survives
    EXPECT_TRUE(state.orders.empty());
    ASSERT_EQ(state.pending_orders.count("A"), 1u);

    // Making A current moves its held list into orders and empties the buffer.
    state.apply(AccountsUpdated{{account("A")}, account("A")});
    EXPECT_EQ(order_ids(state.orders), (std::vector<std::optional<std::string>>{"2", "3"}));
    EXPECT_TRUE(state.pending_orders.empty());
}

// An accounts update that makes another account current discards every held list, both orders and
// positions.
TEST(AppStateTest, BuffersOfOtherAccountsAreDropped) {
    AppState state = AppState::make_new();
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(PositionsUpdated{"A", {position("X", std::nullopt)}});
    state.apply(AccountsUpdated{{account("A"), account("B")}, account("B")});
    EXPECT_TRUE(state.orders.empty());
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.pending_orders.empty());
    EXPECT_TRUE(state.pending_positions.empty());

    // Switching to A later must not resurrect the dropped lists.
    state.apply(AccountSwitched{"A"});
    EXPECT_TRUE(state.orders.empty());
}

// Any accounts update clears the buffers, even one that names no current account.
TEST(AppStateTest, AccountsWithoutCurrentStillClearBuffers) {
    AppState state = AppState::make_new();
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(AccountsUpdated{{account("A")}, std::nullopt});
    EXPECT_TRUE(state.pending_orders.empty());
    EXPECT_FALSE(state.current_account);
}

// The symbol fill runs when the held list is applied. So an instrument that arrived while the list
// waited is still used.
TEST(AppStateTest, BufferedPositionsGetSymbolsFilledOnApply) {
    AppState state = AppState::make_new();
    state.apply(PositionsUpdated{"A", {position(std::nullopt, "42")}});
    state.apply(InstrumentsUpdated{{instrument("42", "AAPL")}});
    state.apply(AccountsUpdated{{account("A")}, account("A")});
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
}

// An empty account id skips both the current-account test and the buffer. This holds with no
// account current and with A current.
TEST(AppStateTest, EmptyAccountIdAlwaysReplacesOrders) {
    AppState state = AppState::make_new();
    state.apply(OrdersUpdated{"", {order("1")}});  // no current account: not buffered
    EXPECT_EQ(state.orders.size(), 1u);
    EXPECT_TRUE(state.pending_orders.empty());
    state.apply(AccountsUpdated{{account("A")}, account("A")});
    state.apply(OrdersUpdated{"", {order("2")}});
    EXPECT_EQ(order_ids(state.orders), (std::vector<std::optional<std::string>>{"2"}));
}

// When an account is current, lists naming another known account are dropped, not buffered.
TEST_F(StateWithAccounts, ListsOfOtherAccountsAreIgnored) {
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(OrdersUpdated{"B", {order("2")}});
    state.apply(PositionsUpdated{"B", {position("X", std::nullopt)}});
    EXPECT_EQ(order_ids(state.orders), (std::vector<std::optional<std::string>>{"1"}));
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.pending_orders.empty());
}

// Metrics are cached per account id, and only those of the current account become state.metrics. A
// switch loads the new account's cache entry and empties the old account's lists.
TEST_F(StateWithAccounts, MetricsOfOtherAccountOnlyFillTheCacheUntilSwitch) {
    state.apply(MetricsUpdated{metrics_with_equity(100.0), "A"});
    state.apply(MetricsUpdated{metrics_with_equity(200.0), "B"});
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 100.0);

    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(AccountSwitched{"B"});
    EXPECT_EQ(state.current_account_id(), "B");
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 200.0);
    EXPECT_TRUE(state.orders.empty());  // another account: lists emptied
}

// Metrics with an empty account id are taken as current. Having no key, they are not cached.
TEST_F(StateWithAccounts, MetricsWithoutAccountIdAreCurrentButNotCached) {
    state.apply(MetricsUpdated{metrics_with_equity(5.0), ""});
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 5.0);
    EXPECT_TRUE(state.metrics_cache.empty());
}

// Switching to the account that is already current keeps orders and positions. Metrics are still
// replaced by the cache entry, even when that entry is empty.
TEST_F(StateWithAccounts, SwitchToSameAccountKeepsListsButReloadsMetricsFromCache) {
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(PositionsUpdated{"A", {position("X", std::nullopt)}});
    state.metrics = metrics_with_equity(1.0);  // not in the cache

    state.apply(AccountSwitched{"A"});
    EXPECT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.positions.size(), 1u);
    EXPECT_FALSE(state.metrics);  // cache had nothing for A

    state.apply(MetricsUpdated{metrics_with_equity(7.0), "A"});
    state.metrics.reset();
    state.apply(AccountSwitched{"A"});
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 7.0);
}

// A switch to an id missing from the account list does nothing. The copy taken before lets current
// account, orders and metrics be compared.
TEST_F(StateWithAccounts, SwitchToUnknownAccountChangesNothing) {
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(MetricsUpdated{metrics_with_equity(3.0), "A"});
    const AppState before = state;
    state.apply(AccountSwitched{"Z"});
    EXPECT_EQ(state.current_account, before.current_account);
    EXPECT_EQ(state.orders, before.orders);
    EXPECT_EQ(state.metrics, before.metrics);
}

// When an accounts update names the same current account, data and metrics stay and the account
// list is replaced. Every buffer is still dropped, including one for B, which is not in the new
// list.
TEST_F(StateWithAccounts, SameCurrentInAccountsUpdateKeepsDataButReplacesListAndBuffers) {
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(PositionsUpdated{"A", {position("X", std::nullopt)}});
    state.apply(MetricsUpdated{metrics_with_equity(9.0), "A"});
    state.pending_orders["B"] = {order("9")};  // as left by an earlier buffer

    state.apply(AccountsUpdated{{account("A"), account("C")}, account("A")});
    EXPECT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.positions.size(), 1u);
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 9.0);
    ASSERT_EQ(state.accounts.size(), 2u);
    EXPECT_EQ(state.accounts[1].id, "C");
    EXPECT_TRUE(state.pending_orders.empty());
}

// A changed current account in an accounts update acts like a switch: metrics come from the cache
// and the old account's lists are emptied.
TEST_F(StateWithAccounts, ChangedCurrentInAccountsUpdateTakesMetricsFromCache) {
    state.apply(MetricsUpdated{metrics_with_equity(2.0), "B"});
    state.apply(OrdersUpdated{"A", {order("1")}});
    state.apply(AccountsUpdated{{account("A"), account("B")}, account("B")});
    ASSERT_TRUE(state.metrics);
    EXPECT_EQ(state.metrics->equity, 2.0);
    EXPECT_TRUE(state.orders.empty());

    // An empty list with no current account clears both the metrics and the current account.
    state.apply(AccountsUpdated{{}, std::nullopt});
    EXPECT_FALSE(state.metrics);
    EXPECT_FALSE(state.current_account_id());
}

// Each member of a new quote replaces the stored one only when it is set. Partial updates
// therefore build up one full quote per symbol.
TEST(AppStateTest, QuoteUpdatesMergeMemberByMember) {
    AppState state = AppState::make_new();
    state.apply(QuoteUpdated{PriceQuote{"AAPL", 1.0, 2.0, std::nullopt, std::nullopt}});
    state.apply(QuoteUpdated{PriceQuote{"AAPL", std::nullopt, std::nullopt, 1.5, 1000}});
    state.apply(QuoteUpdated{PriceQuote{"AAPL", std::nullopt, 2.5, std::nullopt, std::nullopt}});
    state.apply(QuoteUpdated{PriceQuote{"MSFT", std::nullopt, std::nullopt, 3.0, std::nullopt}});
    ASSERT_EQ(state.quotes.size(), 2u);
    EXPECT_EQ(state.quotes.at("AAPL"), (PriceQuote{"AAPL", 1.0, 2.5, 1.5, 1000}));
    EXPECT_EQ(state.quotes.at("MSFT"), (PriceQuote{"MSFT", std::nullopt, std::nullopt, 3.0, std::nullopt}));
}

// Instruments are keyed by symbol, and an absent symbol counts as one key of its own. An
// instrument with a known key replaces the old entry in its slot, and a new key is appended.
TEST(AppStateTest, InstrumentsAreUniqueBySymbolIncludingAbsentSymbol) {
    AppState state = AppState::make_new();
    state.apply(InstrumentsUpdated{{instrument("1", "AAPL", "old"), instrument("2", std::nullopt, "old")}});
    state.apply(InstrumentsUpdated{{instrument("3", std::nullopt, "new"), instrument("4", "MSFT"),
                                    instrument("5", "AAPL", "new")}});
    ASSERT_EQ(state.instruments.size(), 3u);
    // Replaced in place, so the original order holds.
    EXPECT_EQ(state.instruments[0], instrument("5", "AAPL", "new"));
    EXPECT_EQ(state.instruments[1], instrument("3", std::nullopt, "new"));
    EXPECT_EQ(state.instruments[2].symbol, "MSFT");
}

// Short-locate requests are keyed by id. A repeated id replaces its entry in place, so the first
// request stays at index 0.
TEST(AppStateTest, ShortLocatesAreUniqueById) {
    AppState state = AppState::make_new();
    ShortLocateRequest first{"r1", "AAPL", "D", "", std::nullopt, 100, ShortLocateStatus::Pending};
    ShortLocateRequest second{"r2", "MSFT", "D", "", std::nullopt, 50, ShortLocateStatus::Pending};
    state.apply(ShortLocateUpdated{first});
    state.apply(ShortLocateUpdated{second});
    first.status = ShortLocateStatus::Quoted;
    state.apply(ShortLocateUpdated{first});
    ASSERT_EQ(state.short_locates.size(), 2u);
    EXPECT_EQ(state.short_locates[0].status, ShortLocateStatus::Quoted);
    EXPECT_EQ(state.short_locates[1].id, "r2");
}

// A position gets a symbol only when it has none, its key holds an instrument id, and a known
// instrument with that id carries a symbol.
TEST_F(StateWithAccounts, SymbolFillUsesKnownInstrumentsOnly) {
    state.apply(InstrumentsUpdated{{instrument(std::nullopt, "NOID"), instrument("7", "IBM"),
                                    instrument("8", std::nullopt)}});
    state.apply(PositionsUpdated{"A",
                                 {position(std::nullopt, "7"),      // filled
                                  position("KEEP", "7"),            // has a symbol already
                                  position(std::nullopt, "99"),     // no such instrument
                                  position(std::nullopt, std::nullopt),  // no key
                                  position(std::nullopt, "8")}});   // instrument without symbol
    ASSERT_EQ(state.positions.size(), 5u);
    EXPECT_EQ(state.positions[0].symbol, "IBM");
    EXPECT_EQ(state.positions[1].symbol, "KEEP");
    EXPECT_EQ(state.positions[2].symbol, std::nullopt);
    EXPECT_EQ(state.positions[3].symbol, std::nullopt);
    EXPECT_EQ(state.positions[4].symbol, std::nullopt);
}

// The fill happens only when positions are applied. A later instrument update does not revisit
// positions already stored.
TEST_F(StateWithAccounts, PositionsArrivingBeforeTheirInstrumentAreNotFilledLater) {
    state.apply(PositionsUpdated{"A", {position(std::nullopt, "7")}});
    state.apply(InstrumentsUpdated{{instrument("7", "IBM")}});
    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, std::nullopt);
}

// is_current_account compares ids exactly, but an empty id matches, and so does any id while no
// account is current.
TEST(AppStateTest, CurrentAccountChecks) {
    AppState state = AppState::make_new();
    EXPECT_TRUE(state.is_current_account("X"));  // nothing current: everything counts
    state.apply(AccountsUpdated{{account("1234")}, account("1234")});
    EXPECT_TRUE(state.is_current_account(""));
    EXPECT_TRUE(state.is_current_account("1234"));
    EXPECT_FALSE(state.is_current_account("12345"));
    EXPECT_FALSE(state.is_current_account("1234 "));
}

// has_user_route looks for a DEFAULT_ORDER_ROUTE setting built from the current account's id and
// the STOCK type.
TEST(AppStateTest, HasUserRouteOnlyForTheCurrentAccount) {
    AppState state = AppState::make_new();
    state.apply(UserSettingsUpdated{{{"DEFAULT_ORDER_ROUTE_1234 STOCK", "SMART"}}});
    EXPECT_FALSE(state.has_user_route());  // no current account

    state.apply(AccountsUpdated{{account("1234"), account("99")}, account("99")});
    EXPECT_FALSE(state.has_user_route());  // the key of another account only
    state.apply(AccountSwitched{"1234"});
    EXPECT_TRUE(state.has_user_route());
    state.apply(UserSettingsUpdated{{{"DEFAULT_ORDER_ROUTE_1234 OPTION", "SMART"}}});
    // A settings update replaces the whole map. The STOCK key is gone, and the OPTION key left
    // behind does not count.
    EXPECT_FALSE(state.has_user_route());
}

// status changes only by direct assignment and never through apply, while the other events here
// still store their data.
TEST(AppStateTest, StatusIsNeverChangedByApply) {
    AppState state = AppState::make_new();
    state.status = "Connected";
    state.apply(AccountsUpdated{{account("A")}, account("A")});
    state.apply(DefaultRoutesUpdated{{{"STOCK", {{"A", "SMART"}}}}});
    state.apply(ShortLocateDestinations{{"D1", "D2"}});
    state.apply(Heartbeat{});
    EXPECT_EQ(state.status, "Connected");
    EXPECT_EQ(state.default_routes.at("STOCK").at("A"), "SMART");
    EXPECT_EQ(state.short_locate_destinations, (std::vector<std::string>{"D1", "D2"}));
}

}  // namespace
}  // namespace quorvane
