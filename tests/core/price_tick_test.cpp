// Limit prices put on the instrument's tick: the direction rule, binary
// noise taken for what it is, unknown ticks, and the tick lookup.
#include "quorvane/price_tick.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "quorvane/events.h"
#include "quorvane/state.h"
#include "support/noisy_prices.h"

namespace quorvane {
namespace {

// The double a decimal text reads as (correctly rounded).
double read(std::string_view text) {
    double out = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

TEST(PriceTickTest, NoisyPricesLandOnTheExactDecimal) {
    for (const auto& c : testing::noisy_prices()) {
        // Exactly the double of the decimal, not one a unit away from it.
        EXPECT_EQ(round_to_tick(c.price, c.tick, c.direction), read(c.tws)) << c.name;
    }
}

TEST(PriceTickTest, BuysRoundUpSellsRoundDown) {
    struct Case {
        double price, tick;
        double up, down;
    };
    const Case cases[] = {
        {189.641, 0.01, 189.65, 189.64},
        {189.649999, 0.01, 189.65, 189.64},
        {189.64, 0.01, 189.64, 189.64},  // on the tick: both stay
        {0.123456, 0.0001, 0.1235, 0.1234},
        {7.3, 0.25, 7.5, 7.25},
        {7.3, 5, 10, 5},
        {0.004, 0.01, 0.01, 0},
        {-1.234, 0.01, -1.23, -1.24},  // toward +inf and toward -inf
        {123.4567, 1e-5, 123.4567, 123.4567},
        {123.456789, 1e-5, 123.45679, 123.45678},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_tick(c.price, c.tick, TickRounding::Up), c.up) << c.price << " / " << c.tick;
        EXPECT_EQ(round_to_tick(c.price, c.tick, TickRounding::Down), c.down) << c.price << " / " << c.tick;
    }
    EXPECT_EQ(tick_rounding_for_buy(true), TickRounding::Up);
    EXPECT_EQ(tick_rounding_for_buy(false), TickRounding::Down);
}

TEST(PriceTickTest, UnknownTicksAreCentsAndOddPricesPassThrough) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double tick : {0.0, -0.01, nan, inf, -inf}) {
        EXPECT_EQ(round_to_tick(10.001, tick, TickRounding::Up), 10.01) << tick;
        EXPECT_EQ(round_to_tick(10.009, tick, TickRounding::Down), 10.0) << tick;
    }
    EXPECT_TRUE(std::isnan(round_to_tick(nan, 0.01, TickRounding::Up)));
    EXPECT_EQ(round_to_tick(inf, 0.01, TickRounding::Down), inf);
    // More than 10^20 ticks: the double is coarser than the grid.
    EXPECT_EQ(round_to_tick(1e300, 0.01, TickRounding::Up), 1e300);
    // Far below one tick.
    EXPECT_EQ(round_to_tick(1e-30, 0.01, TickRounding::Up), 0.01);
    EXPECT_EQ(round_to_tick(1e-30, 0.01, TickRounding::Down), 0.0);
}

TEST(PriceTickTest, TickComesFromTheSymbolsInstrument) {
    AppState state;
    auto instrument = [](const char* symbol, std::optional<double> increment) {
        Instrument i;
        i.symbol = symbol;
        i.priceIncrement = increment;
        return i;
    };
    state.apply(BrokerEvent{InstrumentsUpdated{{instrument("AAPL", 0.05), instrument("MSFT", std::nullopt),
                                                instrument("BAD", -1.0), instrument("NAN", std::nan(""))}}});
    EXPECT_EQ(price_tick(state, "AAPL"), 0.05);
    EXPECT_EQ(price_tick(state, "MSFT"), DEFAULT_PRICE_TICK);
    EXPECT_EQ(price_tick(state, "BAD"), DEFAULT_PRICE_TICK);
    EXPECT_EQ(price_tick(state, "NAN"), DEFAULT_PRICE_TICK);
    EXPECT_EQ(price_tick(state, "TSLA"), DEFAULT_PRICE_TICK);

    // A later report for the symbol (TWS's minimum tick) replaces the first.
    state.apply(BrokerEvent{InstrumentsUpdated{{instrument("AAPL", 0.01)}}});
    EXPECT_EQ(price_tick(state, "AAPL"), 0.01);
}

}  // namespace
}  // namespace quorvane
