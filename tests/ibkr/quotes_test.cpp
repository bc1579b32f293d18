// The active symbol's quotes over TWS market data, against the simulated
// TWS: quotes and the minimum tick arrive as events after a subscribe, a
// new symbol cancels the old line first, an account without live data
// falls back to delayed data (and says so in every quote), and a symbol TWS
// does not know is an error the caller sees.
#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "ibkr/ibkr_sim_fixture.h"

namespace quorvane::ibkr_test {
namespace {

class Quotes : public IbkrAgainstSim {
protected:
    void start() {
        auto connected = connect(config());
        ASSERT_TRUE(connected);
        handle = connected->handle;
        auto started = std::move(*connected->streamer).start();
        ASSERT_TRUE(started) << started.error().to_string();
        events = std::move(started->events);
        started->thread.detach();
    }
    void TearDown() override {
        if (handle) handle->disconnect();
    }

    std::optional<QuoteUpdated> quote_where(std::function<bool(const PriceQuote&)> wanted) {
        return wait_event<QuoteUpdated>(events, [&](const QuoteUpdated& e) { return wanted(e.quote); });
    }

    // The requests the simulated TWS read, in order, by message name.
    std::vector<sim::LogEntry> received(std::initializer_list<const char*> types) {
        std::vector<sim::LogEntry> out;
        for (const auto& e : sim->log().entries("tws_in"))
            for (const char* type : types)
                if (e.type == type) out.push_back(e);
        return out;
    }

    std::shared_ptr<BrokerHandle> handle;
    Receiver<BrokerEvent> events;
};

TEST_F(Quotes, ArriveAsEventsAfterSubscribeWithTheMinimumTick) {
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, 190.01, 100));
    start();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());

    const auto instrument = wait_event<InstrumentsUpdated>(events, [](const InstrumentsUpdated& e) {
        return e.instruments.size() == 1 && e.instruments[0].symbol == std::optional<std::string>("AAPL");
    });
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->instruments[0].priceIncrement, std::optional<double>(0.01));

    // Reduced the way the main loop does it, the first answers make a whole
    // quote (the ticks TWS sends in one burst come as one update).
    AppState state = AppState::make_new();
    auto whole = [&] {
        auto quote = state.quotes.find("AAPL");
        return quote != state.quotes.end() && quote->second.bid && quote->second.ask && quote->second.last;
    };
    for (int updates = 0; !whole(); ++updates) {
        ASSERT_LT(updates, 3) << "more updates than ticks";
        const auto update = quote_where([](const PriceQuote&) { return true; });
        ASSERT_TRUE(update);
        state.apply(*update);
    }
    const PriceQuote& merged = state.quotes.at("AAPL");
    EXPECT_EQ(merged.bid, std::optional<double>(190.00));
    EXPECT_EQ(merged.ask, std::optional<double>(190.02));
    EXPECT_EQ(merged.last, std::optional<double>(190.01));
    EXPECT_EQ(merged.delayed, std::optional<bool>(false));
    EXPECT_TRUE(merged.time.has_value());

    // The line streams: a new price reaches the session.
    ASSERT_TRUE(sim->set_price("AAPL", 191.50, 191.52, std::nullopt, 100));
    EXPECT_TRUE(quote_where([](const PriceQuote& q) { return q.symbol == "AAPL" && q.bid == 191.50; }));

    const auto requests = received({"REQ_MKT_DATA"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("symbol"), "AAPL");
    EXPECT_EQ(requests[0].field("secType"), "STK");
    EXPECT_EQ(requests[0].field("exchange"), "SMART");
    EXPECT_EQ(requests[0].field("currency"), "USD");
    EXPECT_EQ(requests[0].field("snapshot"), "0");

    // The same symbol again changes nothing.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    EXPECT_EQ(received({"REQ_MKT_DATA"}).size(), 1u);
}

TEST_F(Quotes, ANewSymbolCancelsThePreviousLineFirst) {
    start();
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    ASSERT_TRUE(handle->subscribe_quotes({"TSLA"}).ok());
    ASSERT_TRUE(quote_where([](const PriceQuote& q) { return q.symbol == "TSLA" && q.bid.has_value(); }));

    const auto sent = received({"REQ_MKT_DATA", "CANCEL_MKT_DATA"});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, "REQ_MKT_DATA");
    EXPECT_EQ(sent[0].field("symbol"), "AAPL");
    EXPECT_EQ(sent[1].type, "CANCEL_MKT_DATA");
    EXPECT_EQ(sent[1].field("reqId"), sent[0].field("reqId"));
    EXPECT_EQ(sent[2].type, "REQ_MKT_DATA");
    EXPECT_EQ(sent[2].field("symbol"), "TSLA");
    EXPECT_NE(sent[2].field("reqId"), sent[0].field("reqId"));  // never reused

    // No symbol: only the cancel.
    ASSERT_TRUE(handle->subscribe_quotes({}).ok());
    ASSERT_TRUE(sim->log().wait_for(
        [](const std::deque<sim::LogEntry>& log) {
            return std::count_if(log.begin(), log.end(), [](const sim::LogEntry& e) {
                       return e.kind == "tws_in" && e.type == "CANCEL_MKT_DATA";
                   }) == 2;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(PATIENCE)));
    const auto after = received({"REQ_MKT_DATA", "CANCEL_MKT_DATA"});
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3].type, "CANCEL_MKT_DATA");
    EXPECT_EQ(after[3].field("reqId"), sent[2].field("reqId"));
}

TEST_F(Quotes, WithoutLiveDataTheFeedAsksForDelayedDataAndMarksIt) {
    auto faults = sim->tws_faults();
    faults.no_live_data = true;
    sim->set_tws_faults(faults);
    ASSERT_TRUE(sim->set_price("TSLA", 250.10, 250.20, std::nullopt, 100));
    start();
    ASSERT_TRUE(handle->subscribe_quotes({"TSLA"}).ok());

    const auto quote = quote_where([](const PriceQuote& q) { return q.bid.has_value(); });
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->quote.symbol, "TSLA");
    EXPECT_EQ(quote->quote.bid, std::optional<double>(250.10));
    EXPECT_EQ(quote->quote.delayed, std::optional<bool>(true));
    // The state keeps the mark through updates that do not speak of it.
    AppState state = AppState::make_new();
    state.apply(*quote);
    state.apply(QuoteUpdated{PriceQuote{"TSLA", std::nullopt, 250.30, std::nullopt, std::nullopt}});
    EXPECT_EQ(state.quotes.at("TSLA").delayed, std::optional<bool>(true));
    EXPECT_EQ(state.quotes.at("TSLA").ask, std::optional<double>(250.30));
    state.apply(QuoteUpdated{PriceQuote{"TSLA", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}});
    EXPECT_EQ(state.quotes.at("TSLA").delayed, std::optional<bool>(false));

    // Refused live (354), then delayed asked for, then the same contract again.
    const auto sent = received({"REQ_MKT_DATA", "REQ_MARKET_DATA_TYPE", "CANCEL_MKT_DATA"});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, "REQ_MKT_DATA");
    EXPECT_EQ(sent[1].type, "REQ_MARKET_DATA_TYPE");
    EXPECT_EQ(sent[1].field("marketDataType"), "3");
    EXPECT_EQ(sent[2].type, "REQ_MKT_DATA");
    EXPECT_EQ(sent[2].field("symbol"), "TSLA");

    // The next symbol is asked for delayed at once: no second refusal.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    ASSERT_TRUE(quote_where([](const PriceQuote& q) { return q.symbol == "AAPL" && q.delayed == true; }));
    EXPECT_EQ(received({"REQ_MARKET_DATA_TYPE"}).size(), 1u);
    EXPECT_EQ(received({"REQ_MKT_DATA"}).size(), 3u);
}

TEST_F(Quotes, AnUnknownSymbolIsAnErrorAndTheNextSymbolStillWorks) {
    start();
    const Status unknown = handle->subscribe_quotes({"ZZZZ"});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(),
              Error::config("No quotes for ZZZZ: TWS error 200: No security definition has been found for the request"));
    // TWS ended that line itself: nothing to cancel.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    EXPECT_TRUE(quote_where([](const PriceQuote& q) { return q.symbol == "AAPL"; }));
    EXPECT_TRUE(received({"CANCEL_MKT_DATA"}).empty());
}

TEST_F(Quotes, AfterDisconnectSubscribingFails) {
    start();
    handle->disconnect();
    const Status after = handle->subscribe_quotes({"AAPL"});
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), Error::config("IBKR client disconnected"));
}

}  // namespace
}  // namespace quorvane::ibkr_test
