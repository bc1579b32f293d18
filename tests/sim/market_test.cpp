// The simulated market on its own: position arithmetic, order matching,
// account metrics, rejections, short locates and the listener stream,
// driven by hand with a manual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "quorvane_sim/market/catalog.h"
#include "quorvane_sim/market/market.h"
#include "quorvane_sim/market/position_math.h"

namespace quorvane::sim {
namespace {

// Exercises the simulated market directly, with no network layer in between. It starts with
// apply_fill's position arithmetic, run over a table of cases. It then builds a Market from
// standard_market whose clock reads the fixture's now field, so time moves only when a test adds
// to now and calls advance(). A Recorder listener captures every report, which lets tests check
// both the market's queries and the stream of orders, executions, positions and locates. set_quote
// moves prices by hand and step() drives the seeded random walk.
constexpr const char* PAPER = "1000001";

// One apply_fill case holds the position before the fill, the fill itself, and the expected
// quantity, average and realized P&L. A short position carries a negative quantity.
struct FillCase {
    const char* name;
    double quantity, average;  // position before
    Side side;
    double fill_quantity, price;
    double want_quantity, want_average, want_realized;
};

class ApplyFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ApplyFill, MovesQuantityAverageAndRealized) {
    const FillCase& c = GetParam();
    Position position;
    position.quantity = c.quantity;
    position.average_price = c.average;
    const FillEffect effect = apply_fill(position, c.side, c.fill_quantity, c.price);
    EXPECT_DOUBLE_EQ(position.quantity, c.want_quantity);
    EXPECT_NEAR(position.average_price, c.want_average, 1e-9);
    EXPECT_NEAR(effect.realized_pnl, c.want_realized, 1e-9);
    // Every filled unit either closes existing position or opens new position. In SellThroughZero,
    // for example, the 150 sold splits into 100 closed and 50 opened.
    EXPECT_NEAR(effect.closed_quantity + effect.opened_quantity, c.fill_quantity, 1e-9);
}

// AddToLongAverages gives (100*10 + 100*12)/200 = 11. In SellThroughZero, closing 100 at 12
// against an average of 10 realizes 200, and the other 50 open short at 12. In
// PartialCoverAtProfit, (20-18)*40 = 80 is realized and the average stays 20. FractionalAverage
// gives (3*10 + 1*11)/4 = 10.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFill,
    ::testing::Values(
        FillCase{"BuyFromFlat", 0, 0, Side::Buy, 100, 10, 100, 10, 0},
        FillCase{"AddToLongAverages", 100, 10, Side::Buy, 100, 12, 200, 11, 0},
        FillCase{"PartialCloseLongAtProfit", 100, 10, Side::Sell, 50, 12, 50, 10, 100},
        FillCase{"FullCloseLongAtLoss", 100, 10, Side::Sell, 100, 9, 0, 0, -100},
        FillCase{"SellThroughZeroOpensShortAtFill", 100, 10, Side::Sell, 150, 12, -50, 12, 200},
        FillCase{"ShortFromFlat", 0, 0, Side::Sell, 100, 20, -100, 20, 0},
        FillCase{"AddToShortAverages", -100, 20, Side::Sell, 100, 22, -200, 21, 0},
        FillCase{"PartialCoverAtProfit", -100, 20, Side::Buy, 40, 18, -60, 20, 80},
        FillCase{"FullCoverAtLoss", -100, 20, Side::Buy, 100, 25, 0, 0, -500},
        FillCase{"BuyThroughZeroOpensLong", -100, 20, Side::Buy, 130, 15, 30, 15, 500},
        FillCase{"FractionalAverage", 3, 10, Side::Buy, 1, 11, 4, 10.25, 0}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// Records what the market reports.
struct Recorder : MarketListener {
    // Quotes and trades are only counted. The other reports are copied in arrival order, so each
    // reported version of an order appears separately.
    std::vector<Order> orders;
    std::vector<Execution> executions;
    std::vector<Position> positions;
    std::vector<std::string> accounts;
    std::vector<ShortLocate> locates;
    int quotes = 0;
    int trades = 0;
    void on_quote(const Quote&) override { ++quotes; }
    void on_trade(const TradePrint&) override { ++trades; }
    void on_order(const Order& o) override { orders.push_back(o); }
    void on_execution(const Execution& e) override { executions.push_back(e); }
    void on_position(const Position& p) override { positions.push_back(p); }
    void on_account(const std::string& a) override { accounts.push_back(a); }
    void on_locate(const ShortLocate& l) override { locates.push_back(l); }
};

class MarketTest : public ::testing::Test {
protected:
    MarketTest() {
        MarketConfig config = standard_market(7);
        // The clock returns the fixture's now, so order and fill times are exact values and locate
        // timers move only when now changes.
        config.clock = [this] { return now; };
        // A locate is quoted 1000 ms after its request, and its offer lapses 5000 ms after being
        // quoted.
        config.locate_quote_delay_ms = 1000;
        config.locate_offer_ttl_ms = 5000;
        market = std::make_unique<Market>(std::move(config));
        market->add_listener(recorder);
        // AAPL starts at 100.00 / 100.02 with 500 shown, which is the most a single quote can
        // fill.
        EXPECT_TRUE(market->set_quote("AAPL", 100.00, 100.02, std::nullopt, 500));
    }
    // The destructor body runs before any member is destroyed, so the listener is removed while
    // the market still holds a reference to it.
    ~MarketTest() override { market->remove_listener(recorder); }

    std::uint64_t place(Side side, OrderType type, double quantity, std::optional<double> limit = std::nullopt,
                        const char* symbol = "AAPL") {
        OrderRequest r;
        r.account = PAPER;
        r.symbol = symbol;
        r.side = side;
        r.type = type;
        r.quantity = quantity;
        r.limit_price = limit;
        r.client_order_id = "test";
        const PlaceOutcome outcome = market->place_order(r);
        // Acceptance is expected on every call. An order beyond buying power is still accepted
        // here, with an id, and its rejection shows only in the order's own status.
        EXPECT_TRUE(outcome.status) << outcome.status.message();
        return outcome.order_id;
    }

    std::int64_t now = 1'700'000'000'000;
    Recorder recorder;
    std::unique_ptr<Market> market;
};

TEST_F(MarketTest, BuyThenPartialSellMovesCashPositionAndPnl) {
    const auto buy = place(Side::Buy, OrderType::Market, 100);
    const Order* order = market->find_order(buy);
    ASSERT_EQ(order->status, OrderStatus::Filled);
    EXPECT_DOUBLE_EQ(order->average_price, 100.02);  // a market buy pays the ask

    AccountMetrics m = market->metrics(PAPER);
    // Buying 100 at the ask of 100.02 costs 10002, leaving 89998 in cash.
    EXPECT_NEAR(m.cash, 100000.0 - 10002.0, 1e-9);
    ASSERT_TRUE(market->set_quote("AAPL", 101.00, 101.02));
    m = market->metrics(PAPER);
    EXPECT_NEAR(m.open_pnl, 100 * (101.01 - 100.02), 1e-6);  // valued at the mid
    // Equity is cash plus the position's value at the mid: 89998 + 10101 = 100099.
    EXPECT_NEAR(m.equity, 89998.0 + 100 * 101.01, 1e-6);
    // Initial margin is half the value, 5050.5. Buying power is twice the excess: 2 * (100099 -
    // 5050.5) = 190097.
    EXPECT_NEAR(m.initial_margin, 0.5 * 100 * 101.01, 1e-6);
    EXPECT_NEAR(m.buying_power, 2 * (m.equity - m.initial_margin), 1e-6);

    // A marketable sell limit closes half at the bid.
    const auto sell = place(Side::Sell, OrderType::Limit, 50, 101.00);
    order = market->find_order(sell);
    EXPECT_EQ(order->status, OrderStatus::Filled);
    EXPECT_EQ(order->effect, PositionEffect::Closing);
    EXPECT_DOUBLE_EQ(order->average_price, 101.00);
    const Position* held = market->position(PAPER, "AAPL");
    ASSERT_NE(held, nullptr);
    EXPECT_DOUBLE_EQ(held->quantity, 50);
    EXPECT_DOUBLE_EQ(held->average_price, 100.02);
    m = market->metrics(PAPER);
    // Selling half at the bid realizes 50 * (101.00 - 100.02) = 49, the same figure the last
    // execution reports. The remaining 50 keep the 100.02 average.
    EXPECT_NEAR(m.realized_pnl, 50 * (101.00 - 100.02), 1e-9);
    EXPECT_NEAR(m.cash, 89998.0 + 50 * 101.00, 1e-9);
    ASSERT_FALSE(recorder.executions.empty());
    EXPECT_NEAR(recorder.executions.back().realized_pnl, 49.0, 1e-9);
    const auto executions = market->executions(PAPER);
    ASSERT_EQ(executions.size(), 2u);
    EXPECT_EQ(executions[0].order_id, buy);
    EXPECT_EQ(executions[1].order_id, sell);
    EXPECT_EQ(executions[1].side, Side::Sell);
    // Executions are kept per account, so another account sees none.
    EXPECT_TRUE(market->executions("1000002").empty());
}

TEST_F(MarketTest, ShortAndCoverRealizesTheDifference) {
    place(Side::Sell, OrderType::Market, 100);  // at the bid, 100.00
    EXPECT_DOUBLE_EQ(market->position(PAPER, "AAPL")->quantity, -100);
    ASSERT_TRUE(market->set_quote("AAPL", 98.00, 98.02));
    AccountMetrics m = market->metrics(PAPER);
    // The short was sold at the bid of 100.00 and is valued at the mid of 98.01, so open P&L is
    // 199.
    EXPECT_NEAR(m.open_pnl, -100 * (98.01 - 100.00), 1e-6);
    EXPECT_NEAR(m.short_value, 100 * 98.01, 1e-6);
    // Equity is 100000 + 10000 in sale proceeds - 9801 in current short value = 100199.
    EXPECT_NEAR(m.equity, 100000.0 + 100 * 100.00 - 100 * 98.01, 1e-6);

    // The close buys at the ask of 98.02, which realizes 100 * (100.00 - 98.02) = 198.
    const PlaceOutcome closed = market->close_position(PAPER, "AAPL");
    ASSERT_TRUE(closed.status);
    EXPECT_EQ(market->find_order(closed.order_id)->side, Side::Buy);
    // A flat position is removed from the book, yet listeners are still told of it with quantity
    // 0.
    EXPECT_EQ(market->position(PAPER, "AAPL"), nullptr);
    m = market->metrics(PAPER);
    EXPECT_NEAR(m.realized_pnl, 100 * (100.00 - 98.02), 1e-9);
    EXPECT_NEAR(m.equity, 100000.0 + 198.0, 1e-6);
    ASSERT_FALSE(recorder.positions.empty());
    EXPECT_DOUBLE_EQ(recorder.positions.back().quantity, 0);  // the close is reported as quantity 0
}

TEST_F(MarketTest, RestingLimitFillsWhenPriceComesToIt) {
    const auto id = place(Side::Buy, OrderType::Limit, 100, 99.50);
    EXPECT_EQ(market->find_order(id)->status, OrderStatus::Working);
    // The ask of 99.62 is still above the 99.50 limit, so nothing fills.
    market->set_quote("AAPL", 99.60, 99.62);
    EXPECT_EQ(market->find_order(id)->status, OrderStatus::Working);
    market->set_quote("AAPL", 99.40, 99.45);
    const Order* order = market->find_order(id);
    EXPECT_EQ(order->status, OrderStatus::Filled);
    EXPECT_DOUBLE_EQ(order->average_price, 99.45);  // price improvement: the ask, not the limit
    // The fill time is the fixture clock's now.
    EXPECT_EQ(order->last_fill_ms, now);
}

TEST_F(MarketTest, LargeLimitFillsInPartsAgainstShownSize) {
    // The order is marketable at the ask of 100.02, but only 500 are shown, so 500 fill now and
    // 200 keep working.
    const auto id = place(Side::Buy, OrderType::Limit, 700, 100.02);
    const Order* order = market->find_order(id);
    EXPECT_EQ(order->status, OrderStatus::Working);
    EXPECT_DOUBLE_EQ(order->filled_quantity, 500);
    EXPECT_DOUBLE_EQ(order->remaining_quantity(), 200);
    // The new ask of 100.01 with 300 shown covers the remaining 200. The average becomes (50010 +
    // 20002) / 700 ≈ 100.0171.
    market->set_quote("AAPL", 100.00, 100.01, std::nullopt, 300);
    EXPECT_EQ(order->status, OrderStatus::Filled);
    EXPECT_NEAR(order->average_price, (500 * 100.02 + 200 * 100.01) / 700, 1e-9);
    EXPECT_DOUBLE_EQ(market->position(PAPER, "AAPL")->quantity, 700);
}

TEST_F(MarketTest, EveryChangeRaisesTheVersion) {
    const auto id = place(Side::Buy, OrderType::Limit, 100, 90.00);
    ASSERT_TRUE(market->cancel_order(PAPER, id));
    std::vector<std::int64_t> versions;
    std::vector<OrderStatus> statuses;
    for (const Order& o : recorder.orders)
        if (o.id == id) {
            versions.push_back(o.version);
            statuses.push_back(o.status);
        }
    // Each report carries a version one higher than the last: 1 while working and 2 once
    // cancelled.
    EXPECT_EQ(versions, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(statuses, (std::vector<OrderStatus>{OrderStatus::Working, OrderStatus::Cancelled}));
    // Cancelling an order that is already finished is a Conflict.
    EXPECT_EQ(market->cancel_order(PAPER, id).code(), Status::Code::Conflict);
    EXPECT_EQ(market->cancel_order("1000002", id).code(), Status::Code::NotFound);  // another account's order

    const auto market_order = place(Side::Buy, OrderType::Market, 10);
    versions.clear();
    for (const Order& o : recorder.orders)
        if (o.id == market_order) versions.push_back(o.version);
    EXPECT_EQ(versions, (std::vector<std::int64_t>{1, 2}));  // new, then filled
}

TEST_F(MarketTest, BadRequestsCreateNoOrder) {
    OrderRequest r;
    r.account = PAPER;
    r.symbol = "AAPL";
    r.quantity = 10;
    r.limit_price = 100.005;  // not on the cent
    EXPECT_EQ(market->place_order(r).status.code(), Status::Code::Invalid);
    r.limit_price = 100.00;
    r.quantity = 1.5;
    EXPECT_EQ(market->place_order(r).status.code(), Status::Code::Invalid);
    r.quantity = 10;
    r.symbol = "NOPE";
    EXPECT_EQ(market->place_order(r).status.code(), Status::Code::NotFound);
    r.symbol = "AAPL";
    r.account = "999";
    EXPECT_EQ(market->place_order(r).status.code(), Status::Code::NotFound);
    r.account = PAPER;
    r.limit_price.reset();
    // Dropping the limit price makes this same request Invalid.
    EXPECT_EQ(market->place_order(r).status.code(), Status::Code::Invalid);
    // None of the refused requests left an order behind.
    EXPECT_TRUE(market->orders(PAPER).empty());
    // Float noise from adding an offset to a price is not a tick problem.
    r.limit_price = 99.97 + 0.01;
    // In binary, 99.97 + 0.01 is not exactly 99.98. The request is still accepted, so the tick
    // check tolerates this rounding error.
    EXPECT_TRUE(market->place_order(r).status);
}

TEST_F(MarketTest, OrdersBeyondBuyingPowerAreRejected) {
    // 5000 * 100.00 = 500000 exceeds the buying power of 2 * (100000 - 0) = 200000 that a fresh
    // account has.
    const auto id = place(Side::Buy, OrderType::Limit, 5000, 100.00);
    const Order* order = market->find_order(id);
    EXPECT_EQ(order->status, OrderStatus::Rejected);
    // The rejected order is still recorded, with its reason, and no position is opened.
    EXPECT_EQ(order->reject_reason, "Insufficient buying power");
    EXPECT_EQ(market->position(PAPER, "AAPL"), nullptr);
}

TEST_F(MarketTest, HardToBorrowShortNeedsAnAcceptedLocate) {
    ASSERT_TRUE(market->set_quote("GME", 20.00, 20.02));
    // GME cannot be shorted without a locate, so this order is created already Rejected.
    const auto refused = place(Side::Sell, OrderType::Market, 100, std::nullopt, "GME");
    EXPECT_EQ(market->find_order(refused)->status, OrderStatus::Rejected);

    const LocateOutcome locate = market->request_locate(PAPER, "GME", 100);
    ASSERT_TRUE(locate.status);
    EXPECT_EQ(market->find_locate(locate.locate_id)->status, LocateStatus::Pending);
    EXPECT_EQ(market->accept_locate(PAPER, locate.locate_id).code(), Status::Code::Conflict);  // not quoted yet
    // At 999 ms the 1000 ms quote delay has not yet passed. advance() is the call that moves
    // locates along with the clock.
    now += 999;
    market->advance();
    EXPECT_EQ(market->find_locate(locate.locate_id)->status, LocateStatus::Pending);
    now += 1;
    market->advance();
    const ShortLocate* quoted = market->find_locate(locate.locate_id);
    ASSERT_EQ(quoted->status, LocateStatus::Quoted);
    EXPECT_EQ(quoted->offered_quantity, 100);
    // The total may differ from price times quantity by rounding to the cent, so a half-cent
    // tolerance is allowed.
    EXPECT_NEAR(quoted->total_cost, quoted->price_per_share * 100, 0.005);
    const double cash_before = market->metrics(PAPER).cash;
    ASSERT_TRUE(market->accept_locate(PAPER, locate.locate_id));
    // Accepting the locate charges its quoted cost to cash at once.
    EXPECT_NEAR(market->metrics(PAPER).cash, cash_before - quoted->total_cost, 1e-9);

    const auto shorted = place(Side::Sell, OrderType::Market, 100, std::nullopt, "GME");
    EXPECT_EQ(market->find_order(shorted)->status, OrderStatus::Filled);
    // The short draws the locate down by its 100 shares, leaving nothing for a later short.
    EXPECT_EQ(market->find_locate(locate.locate_id)->used_quantity, 100);
    // The locate is used up: the next short is refused again.
    const auto again = place(Side::Sell, OrderType::Market, 10, std::nullopt, "GME");
    EXPECT_EQ(market->find_order(again)->status, OrderStatus::Rejected);
    // Covering needs no locate.
    const auto cover = place(Side::Buy, OrderType::Market, 100, std::nullopt, "GME");
    EXPECT_EQ(market->find_order(cover)->status, OrderStatus::Filled);

    std::vector<LocateStatus> seen;
    for (const ShortLocate& l : recorder.locates) seen.push_back(l.status);
    // Only these three changes are reported, so using up the locate produces no further locate
    // report.
    EXPECT_EQ(seen, (std::vector<LocateStatus>{LocateStatus::Pending, LocateStatus::Quoted, LocateStatus::Accepted}));
}

TEST_F(MarketTest, LocateOffersExpireOrAreDeclined) {
    const auto first = market->request_locate(PAPER, "AAPL", 500).locate_id;
    // A named destination is stored as given. An unknown destination is refused as Invalid.
    const auto second = market->request_locate(PAPER, "AAPL", 300, "MSCO").locate_id;
    EXPECT_EQ(market->find_locate(second)->destination, "MSCO");
    EXPECT_EQ(market->request_locate(PAPER, "AAPL", 300, "NOWHERE").status.code(), Status::Code::Invalid);
    now += 1000;
    market->advance();
    // Both offers are quoted at 1000 ms. The second is declined, and declining it again is a
    // Conflict.
    ASSERT_TRUE(market->decline_locate(PAPER, second));
    EXPECT_EQ(market->find_locate(second)->status, LocateStatus::Declined);
    EXPECT_EQ(market->decline_locate(PAPER, second).code(), Status::Code::Conflict);
    // At 6000 ms the first offer, quoted at 1000 ms with a 5000 ms life, has lapsed. Accepting it
    // is then a Conflict.
    now += 5000;
    market->advance();
    EXPECT_EQ(market->find_locate(first)->status, LocateStatus::Expired);
    EXPECT_EQ(market->accept_locate(PAPER, first).code(), Status::Code::Conflict);
}

TEST(MarketSteps, SameSeedSamePrices) {
    std::int64_t now = 0;
    // All three markets share one clock that stays at 0, so only the seed differs between them.
    auto make = [&](std::uint64_t seed) {
        MarketConfig config = standard_market(seed);
        config.clock = [&now] { return now; };
        return std::make_unique<Market>(std::move(config));
    };
    auto a = make(42), b = make(42), c = make(43);
    // Each market takes 200 steps of 0.5. a and b share seed 42, and c uses seed 43.
    for (int i = 0; i < 200; ++i) {
        a->step(0.5);
        b->step(0.5);
        c->step(0.5);
    }
    bool any_difference = false;
    for (const SymbolSpec& s : a->symbols()) {
        const Quote& qa = *a->quote(s.symbol);
        const Quote& qb = *b->quote(s.symbol);
        EXPECT_EQ(qa.bid, qb.bid) << s.symbol;
        EXPECT_EQ(qa.ask, qb.ask) << s.symbol;
        EXPECT_EQ(qa.last, qb.last) << s.symbol;
        EXPECT_EQ(qa.volume, qb.volume) << s.symbol;
        EXPECT_LT(qa.bid, qa.ask) << s.symbol;
        // Prices must stay between half and one and a half times the symbol's start price, and
        // must land on the cent.
        EXPECT_GT(qa.bid, 0.5 * s.start_price) << s.symbol;
        EXPECT_LT(qa.ask, 1.5 * s.start_price) << s.symbol;
        EXPECT_NEAR(qa.bid * 100, std::round(qa.bid * 100), 1e-6) << "on the cent: " << s.symbol;
        any_difference = any_difference || c->quote(s.symbol)->bid != qa.bid;
    }
    // At least one symbol must differ under seed 43, which shows the seed drives the walk.
    EXPECT_TRUE(any_difference);
}

// A held symbol sits out of the random walk: steps neither move it nor
// report it; set_quote still does. Every other symbol keeps moving.
TEST_F(MarketTest, HeldSymbolMovesOnlyWhenSetByHand) {
    ASSERT_TRUE(market->hold("AAPL"));
    EXPECT_TRUE(market->held("AAPL"));
    EXPECT_FALSE(market->held("TSLA"));
    EXPECT_EQ(market->hold("ZZZZ").code(), Status::Code::NotFound);
    const Quote before = *market->quote("AAPL");
    const double tsla_before = market->quote("TSLA")->bid;
    recorder.quotes = 0;
    for (int i = 0; i < 50; ++i) market->step(0.5);
    EXPECT_EQ(market->quote("AAPL")->bid, before.bid);
    EXPECT_EQ(market->quote("AAPL")->ask, before.ask);
    EXPECT_EQ(market->quote("AAPL")->volume, before.volume);
    EXPECT_NE(market->quote("TSLA")->bid, tsla_before);
    // Each step reports one quote for every symbol that is not held: 50 steps times all symbols
    // but AAPL.
    EXPECT_EQ(recorder.quotes, 50 * static_cast<int>(market->symbols().size() - 1));

    recorder.quotes = 0;
    ASSERT_TRUE(market->set_quote("AAPL", 101.00, 101.03));
    // A hand-set quote on a held symbol still moves it, and it is reported once.
    EXPECT_EQ(recorder.quotes, 1);
    EXPECT_EQ(market->quote("AAPL")->bid, 101.00);
    EXPECT_EQ(market->quote("AAPL")->ask, 101.03);
}

TEST(MarketSteps, DemoBookFillsTheFirstPaperAccount) {
    Market market(standard_market(1));
    ASSERT_TRUE(seed_demo_book(market));
    const auto positions = market.positions(PAPER);
    // Seeding gives the first paper account a long AAPL and a short TSLA, in that order, plus one
    // working order.
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].symbol, "AAPL");
    EXPECT_GT(positions[0].quantity, 0);
    EXPECT_EQ(positions[1].symbol, "TSLA");
    EXPECT_LT(positions[1].quantity, 0);
    const auto orders = market.orders(PAPER);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]->status, OrderStatus::Working);
    // The seeded positions were paid for earlier: equity is cash plus value.
    const AccountMetrics m = market.metrics(PAPER);
    EXPECT_NEAR(m.equity, m.cash + m.long_value - m.short_value, 1e-9);
    // Cash is 100000 - 100*186.20 + 50*252.40 = 94000: the long's purchase has been paid and the
    // short's proceeds received.
    EXPECT_NEAR(m.cash, 100000.0 - 100 * 186.20 + 50 * 252.40, 1e-9);
}

}  // namespace
}  // namespace quorvane::sim
