// Rules of the connect that need no server: the live-account guard and the
// settings key of the default stock route.
#include "dxtrade/connect.h"

#include <gtest/gtest.h>

namespace quorvane::dxtrade {
namespace {

TEST(LiveAccountGuard, Cases) {
    AppState state = AppState::make_new();
    auto guard = live_account_guard(state, false);
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->to_string(),
              "live account guard: account unknown is not a paper account (paperMoney=None). Set allow_live = true "
              "to trade on live accounts.");
    EXPECT_FALSE(live_account_guard(state, true).has_value());

    Account live;
    live.id = "2000001";
    live.paperMoney = false;
    state.current_account = live;
    ASSERT_TRUE(live_account_guard(state, false).has_value());
    EXPECT_EQ(live_account_guard(state, false)->paper_money(), std::optional<bool>(false));
    state.current_account->paperMoney = std::nullopt;
    EXPECT_TRUE(live_account_guard(state, false).has_value());
    state.current_account->paperMoney = true;
    EXPECT_FALSE(live_account_guard(state, false).has_value());
}

TEST(LiveAccountGuard, TheAccountOrdersGoToCountsToo) {
    // A refused switch left the session on a paper account while the
    // configured (order) account is live.
    AppState state = AppState::make_new();
    Account paper;
    paper.id = "1000001";
    paper.paperMoney = true;
    Account live;
    live.id = "2000001";
    live.paperMoney = false;
    Account unknown_kind;
    unknown_kind.id = "3000001";
    state.accounts = {paper, live, unknown_kind};
    state.current_account = paper;

    auto guard = live_account_guard(state, false, std::string("2000001"));
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->message(), "2000001");
    EXPECT_EQ(guard->paper_money(), std::optional<bool>(false));
    EXPECT_TRUE(live_account_guard(state, false, std::string("3000001")).has_value());
    EXPECT_FALSE(live_account_guard(state, true, std::string("2000001")).has_value());
    EXPECT_FALSE(live_account_guard(state, false, std::string("1000001")).has_value());
    // An account the platform did not list: its orders are the platform's to refuse.
    EXPECT_FALSE(live_account_guard(state, false, std::string("9")).has_value());
    EXPECT_FALSE(live_account_guard(state, false, std::nullopt).has_value());
}

TEST(StockRoute, KeyAndLookup) {
    EXPECT_EQ(stock_route_key("1234"), "DEFAULT_ORDER_ROUTE_1234 STOCK");
    AppState state = AppState::make_new();
    state.default_routes["1000001"] = {{"STOCK", "ARCA"}, {"OPTION", "SMART"}};
    state.default_routes["1000002"] = {{"OPTION", "SMART"}};
    EXPECT_EQ(stock_route(state, "1000001"), "ARCA");
    EXPECT_EQ(stock_route(state, "1000002"), std::nullopt);
    EXPECT_EQ(stock_route(state, "9"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::dxtrade
