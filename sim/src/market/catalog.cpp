/*
 * Builds the default demo market: twenty-six symbol specs, three accounts and a seed bundled into
 * a MarketConfig, plus a routine that plants starting positions and a resting order into a live
 * Market. standard_market calls standard_symbols and standard_accounts, so edits to either reach
 * every market built from it. seed_demo_book must run after the Market is built from a config that
 * holds account 1000001 and the symbols it names, because each call it makes looks them up by
 * name.
 */
#include "quorvane_sim/market/catalog.h"

#include "quorvane_sim/market/market.h"

namespace quorvane::sim {
namespace {

// Sets only id, names, exchange, starting price and volatility; tick, subtype, the borrow flag and
// any other fields keep their SymbolSpec defaults.
SymbolSpec stock(std::uint64_t id, const char* symbol, const char* description, const char* exchange, double price,
                 double volatility) {
    SymbolSpec spec;
    spec.id = id;
    spec.symbol = symbol;
    spec.description = description;
    spec.exchange = exchange;
    spec.start_price = price;
    spec.volatility = volatility;
    return spec;
}

}  // namespace

std::vector<SymbolSpec> standard_symbols() {
    std::vector<SymbolSpec> symbols = {
        stock(1001, "AAPL", "Apple Inc.", "NASDAQ", 189.50, 0.0003),
        stock(1002, "MSFT", "Microsoft Corporation", "NASDAQ", 415.20, 0.0003),
        stock(1003, "NVDA", "NVIDIA Corporation", "NASDAQ", 121.40, 0.0005),
        stock(1004, "TSLA", "Tesla, Inc.", "NASDAQ", 248.70, 0.0006),
        stock(1005, "AMZN", "Amazon.com, Inc.", "NASDAQ", 184.30, 0.0004),
        stock(1006, "META", "Meta Platforms, Inc.", "NASDAQ", 502.10, 0.0004),
        stock(1007, "AMD", "Advanced Micro Devices, Inc.", "NASDAQ", 158.60, 0.0005),
        stock(1008, "SPY", "SPDR S&P 500 ETF Trust", "NYSE ARCA", 521.40, 0.00015),
        stock(1009, "GME", "GameStop Corp. Class A", "NYSE", 23.10, 0.0009),
        // Enough more for a watchlist of twenty streaming at once.
        stock(1010, "GOOGL", "Alphabet Inc. Class A", "NASDAQ", 168.40, 0.0004),
        stock(1011, "NFLX", "Netflix, Inc.", "NASDAQ", 628.30, 0.0005),
        stock(1012, "INTC", "Intel Corporation", "NASDAQ", 30.85, 0.0005),
        stock(1013, "CSCO", "Cisco Systems, Inc.", "NASDAQ", 48.20, 0.0003),
        stock(1014, "QQQ", "Invesco QQQ Trust, Series 1", "NASDAQ", 445.60, 0.0002),
        stock(1015, "JPM", "JPMorgan Chase & Co.", "NYSE", 198.60, 0.0003),
        stock(1016, "WFC", "Wells Fargo & Company", "NYSE", 57.90, 0.0003),
        stock(1017, "XOM", "Exxon Mobil Corporation", "NYSE", 117.20, 0.0003),
        stock(1018, "KO", "The Coca-Cola Company", "NYSE", 62.45, 0.0002),
        stock(1019, "PFE", "Pfizer Inc.", "NYSE", 28.70, 0.0003),
        stock(1020, "DIS", "The Walt Disney Company", "NYSE", 101.80, 0.0003),
        stock(1021, "WMT", "Walmart Inc.", "NYSE", 67.90, 0.0002),
        stock(1022, "V", "Visa Inc. Class A", "NYSE", 276.10, 0.0002),
        stock(1023, "BA", "The Boeing Company", "NYSE", 178.30, 0.0005),
        stock(1024, "ORCL", "Oracle Corporation", "NYSE", 127.50, 0.0004),
        stock(1025, "UBER", "Uber Technologies, Inc.", "NYSE", 71.40, 0.0006),
        stock(1026, "IWM", "iShares Russell 2000 ETF", "NYSE ARCA", 205.30, 0.0003),
    };
    // Matches on symbol text, so renaming one of these three entries above drops its ETF subtype.
    for (SymbolSpec& spec : symbols)
        if (spec.symbol == "SPY" || spec.symbol == "QQQ" || spec.symbol == "IWM") spec.subtype = "ETF";
    // Selects by position, not symbol: index 8 is the ninth entry (id 1009). Inserting or
    // reordering entries above it moves the hard-to-borrow flag to a different symbol.
    symbols[8].easy_to_borrow = false;
    return symbols;
}

// Brace-initialised in AccountSpec field order; the market reads the first value as the account id
// and the last as starting cash.
std::vector<AccountSpec> standard_accounts() {
    return {
        {"1000001", "DEMO-P1", true, "USD", 100000.0},
        {"1000002", "DEMO-P2", true, "USD", 25000.0},
        {"2000001", "DEMO-LIVE", false, "USD", 50000.0},
    };
}

MarketConfig standard_market(std::uint64_t seed) {
    MarketConfig config;
    config.symbols = standard_symbols();
    config.accounts = standard_accounts();
    config.seed = seed;
    return config;
}

// Stops at the first failing call and returns its Status, leaving earlier seeds in place. The
// 50-share short adds 50 × 252.40 = 12,620 to cash through seed_position.
Status seed_demo_book(Market& market) {
    const std::string account = "1000001";
    if (Status s = market.seed_position(account, "AAPL", 100, 186.20); !s) return s;
    if (Status s = market.seed_position(account, "TSLA", -50, 252.40); !s) return s;
    OrderRequest resting;
    resting.account = account;
    resting.symbol = "MSFT";
    resting.side = Side::Buy;
    resting.type = OrderType::Limit;
    resting.tif = TimeInForce::Gtc;
    resting.quantity = 100;
    resting.limit_price = 410.00;
    resting.client_order_id = "demo-resting-1";
    // An admission rejection still returns ok here, because place_order reports it through the
    // stored order's status rather than its Status.
    return market.place_order(resting).status;
}

}  // namespace quorvane::sim
