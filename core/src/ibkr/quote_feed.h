// QuoteFeed: the active symbol's quotes over one TWS connection's market
// data, sent as QuoteUpdated events on the session's event channel, the way
// the DXtrade push channel sends its quotes.
//
// One line at a time: subscribing another symbol cancels the previous line
// first. Bid, ask and last (live or delayed tick types; the previous close
// stands in for the last until a trade is seen) become PriceQuote members;
// a price of 0 or -1, or a bid or ask whose size is 0, is "no value" and
// is not sent. TWS's minimum tick for the symbol (TICK_REQ_PARAMS) becomes
// an InstrumentsUpdated event with the symbol and its priceIncrement.
//
// Delayed data: when TWS says the account has no live data for the symbol
// (354, 10089, 10186 while live data is asked for), the feed switches the
// connection to delayed data (REQ_MARKET_DATA_TYPE 3) and requests the
// line again, once. A 10167 notice means delayed ticks already follow on
// the same line; later lines are then asked for delayed too. Every quote
// event of a delayed line carries delayed = Some(true) (from the data type
// TWS reports, the delayed tick types or the notices).
//
// subscribe() waits for the line's first answer (at most first_answer):
// TWS's refusal, such as 200 for an unknown symbol or no data at all even
// delayed, is returned as an Error "No quotes for {symbol}: {TWS's error}".
// Without an answer in that time it returns success and the line stays
// open; a refusal after that only ends the line, with a "[ibkr] " line.
//
// One worker thread, started on the first subscribe, owns the line; it
// holds the client only weakly, so it never keeps a connection open. It
// sleeps until a tick, a command or the end of the line wakes it.
// Thread-safe.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ibkr/tws/client.h"
#include "ibkr/tws/doorbell.h"
#include "quorvane/broker.h"

namespace quorvane::ibkr {

struct QuoteFeedTiming {
    std::chrono::milliseconds first_answer{5000};  // subscribe()'s wait for TWS's first word
};

class QuoteFeed {
public:
    explicit QuoteFeed(QuoteFeedTiming timing = {});
    ~QuoteFeed();
    QuoteFeed(const QuoteFeed&) = delete;
    QuoteFeed& operator=(const QuoteFeed&) = delete;

    // Where the events go; without a sender they are dropped.
    void report_to(Sender<BrokerEvent> events);
    void stop_reporting();

    // Moves the line to `symbol` (a stock on SMART in USD); an empty symbol
    // only cancels the line. The same symbol as the open line changes
    // nothing.
    Status subscribe(const std::shared_ptr<tws::TwsClient>& client, const std::string& symbol);

    // Asks for the open line again under a new request id (TWS dropped its
    // market data subscriptions), at the data type the feed last asked for.
    void resubscribe();

    // Cancels the line and ends the worker; waits for it. Idempotent.
    void stop();

private:
    struct Command {
        std::weak_ptr<tws::TwsClient> client;
        std::string symbol;
        std::shared_ptr<std::promise<Status>> answer;
    };
    class Worker;

    void run();
    // The next command, if any; never waits.
    std::optional<Command> take_command(bool& stopping, bool& resubscribe);
    void emit(BrokerEvent event);
    void set_current(const std::string& symbol);

    const QuoteFeedTiming timing_;
    std::mutex subscribe_mutex_;  // one subscribe at a time

    const std::shared_ptr<tws::Doorbell> bell_ = std::make_shared<tws::Doorbell>();  // wakes the worker

    std::mutex mutex_;
    std::optional<Command> command_;           // GUARDED_BY(mutex_)
    bool stopping_ = false;                    // GUARDED_BY(mutex_)
    bool resubscribe_ = false;                 // GUARDED_BY(mutex_)
    std::optional<Sender<BrokerEvent>> events_;  // GUARDED_BY(mutex_)
    std::string current_;                      // GUARDED_BY(mutex_) the open line's symbol
    std::thread worker_;                       // GUARDED_BY(mutex_)
};

}  // namespace quorvane::ibkr
