#include "ibkr/quote_feed.h"

#include <variant>

#include <fmt/format.h>

#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::ibkr {
namespace {

constexpr const char* QUOTE_THREAD = "ibkr-quotes";

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_delayed_type(int type) {
    return type == tws::market_data::TYPE_DELAYED || type == tws::market_data::TYPE_DELAYED_FROZEN;
}

// No live permission for the contract; delayed data may be available.
bool asks_for_delayed(int code) { return code == 354 || code == 10089 || code == 10186 || code == 10168; }

// A price a stock's quote line can show: 0, -1 (TWS's "no value") and
// unset prices are none; so is a bid or ask whose size is 0.
std::optional<double> shown_price(const tws::TickPrice& tick, bool sized) {
    if (!tick.price || *tick.price <= 0) return std::nullopt;
    if (sized && tick.size && *tick.size <= 0) return std::nullopt;
    return tick.price;
}

}  // namespace

// The worker's side: the open line and what it knows of it. Lives on the
// worker thread only.
class QuoteFeed::Worker {
public:
    explicit Worker(QuoteFeed& feed) : feed_(feed) {}

    bool has_line() const { return line_.has_value(); }

    void open(Command command) {
        flush();
        close_line();
        client_ = std::move(command.client);
        if (command.symbol.empty()) {
            command.answer->set_value(Status{});
            return;
        }
        line_ = Line{command.symbol, {}, false, false, std::move(command.answer)};
        request();
    }

    // Handles what the line has, if anything; false when nothing was there.
    bool read() {
        auto next = line_->subscription.try_next();
        if (next.is_pending()) return false;
        if (next.has_item()) {
            std::visit([this](auto& item) { on(item); }, next.item());
        } else if (next.is_failed()) {
            end_line(next.error());
        } else {
            end_line(Error::config("TWS ended the market data line"));
        }
        return true;
    }

    // The same line under a new request id, after TWS dropped it.
    void reopen() {
        if (!line_) return;
        if (data_type_ != tws::market_data::TYPE_LIVE) {
            auto client = client_.lock();
            if (!client) return end_line(Error::config("IBKR client disconnected"));
            if (auto set = client->set_market_data_type(data_type_); !set) return end_line(set.error());
        }
        debug_line(fmt::format("[ibkr] asking for {}'s quotes again", line_->symbol));
        request();
    }

    void close_line() {
        flush();
        if (!line_) return;
        line_->subscription.cancel();
        answer(Status{});  // superseded before TWS said anything
        line_.reset();
        feed_.set_current("");
    }

private:
    struct Line {
        std::string symbol;
        tws::Subscription<tws::MarketDataItem> subscription;
        bool delayed = false;
        bool have_last = false;   // a trade was seen: the close no longer stands in
        std::shared_ptr<std::promise<Status>> answer;  // until the first answer
    };

    // Sends the line's request; a failure ends it.
    void request() {
        auto client = client_.lock();
        if (!client) return end_line(Error::config("IBKR client disconnected"));
        auto subscription = client->market_data(tws::stock_contract(line_->symbol));
        if (!subscription) return end_line(subscription.error());
        line_->subscription = std::move(*subscription);
        line_->subscription.ring_on(feed_.bell_);
        feed_.set_current(line_->symbol);
    }

    void answer(Status status) {
        if (!line_ || !line_->answer) return;
        line_->answer->set_value(std::move(status));
        line_->answer.reset();
    }

    void end_line(const Error& error) {
        flush();
        const Error shown = Error::config(fmt::format("No quotes for {}: {}", line_->symbol, error.message()));
        if (line_->answer) {
            answer(shown);
        } else {
            debug_line(fmt::format("[ibkr] {}", shown.message()));
        }
        line_.reset();
        feed_.set_current("");
    }

    // TWS sends a quote's bid, ask and last as separate ticks, usually in
    // one burst: they are gathered into one update, sent once the line has
    // nothing more waiting (flush), so the screen draws the quote whole
    // instead of a bid first and the ask a frame later.
    void send_quote(PriceQuote quote) {
        if (!pending_) pending_ = PriceQuote{};
        PriceQuote& gathered = *pending_;
        gathered.symbol = line_->symbol;
        gathered.time = now_ms();
        gathered.delayed = line_->delayed;
        if (quote.bid) gathered.bid = quote.bid;
        if (quote.ask) gathered.ask = quote.ask;
        if (quote.last) gathered.last = quote.last;
    }

public:
    // Sends the quote gathered from the ticks read so far, if any.
    void flush() {
        if (!pending_) return;
        feed_.emit(QuoteUpdated{std::move(*pending_)});
        pending_.reset();
    }

private:

    void mark_delayed(bool delayed) {
        line_->delayed = delayed;
        PriceQuote quote;
        send_quote(std::move(quote));
    }

    void on(tws::TickPrice& tick) {
        answer(Status{});
        PriceQuote quote;
        switch (tick.tick_type) {
            case tws::tick::DELAYED_BID: line_->delayed = true; [[fallthrough]];
            case tws::tick::BID: quote.bid = shown_price(tick, true); break;
            case tws::tick::DELAYED_ASK: line_->delayed = true; [[fallthrough]];
            case tws::tick::ASK: quote.ask = shown_price(tick, true); break;
            case tws::tick::DELAYED_LAST: line_->delayed = true; [[fallthrough]];
            case tws::tick::LAST:
                quote.last = shown_price(tick, false);
                if (quote.last) line_->have_last = true;
                break;
            case tws::tick::DELAYED_CLOSE:
            case tws::tick::CLOSE:
                if (!line_->have_last) quote.last = shown_price(tick, false);
                break;
            default: return;  // high, low, open...
        }
        if (quote.bid || quote.ask || quote.last) send_quote(std::move(quote));
    }

    void on(tws::TickSize&) { answer(Status{}); }

    void on(tws::TickReqParams& params) {
        answer(Status{});
        if (params.min_tick <= 0) return;
        Instrument instrument;
        instrument.symbol = line_->symbol;
        instrument.priceIncrement = params.min_tick;
        feed_.emit(InstrumentsUpdated{{std::move(instrument)}});
    }

    void on(tws::MarketDataKind& kind) {
        answer(Status{});
        mark_delayed(is_delayed_type(kind.type));
    }

    void on(tws::ErrorMessage& error) {
        if (error.code == 10167) {
            // Delayed ticks follow on this line; later lines ask for them.
            answer(Status{});
            mark_delayed(true);
            (void)switch_to_delayed();
            return;
        }
        if (error.is_informational()) return;
        // Anything else ended the request on TWS's side.
        if (asks_for_delayed(error.code) && data_type_ == tws::market_data::TYPE_LIVE) {
            debug_line(fmt::format("[ibkr] no live market data for {} ({}); asking for delayed data",
                                   line_->symbol, error.to_string()));
            if (auto switched = switch_to_delayed(); !switched) return end_line(switched.error());
            // The refused request is over at TWS: a new one, no cancel.
            request();
            return;
        }
        end_line(Error::config(error.to_string()));
    }

    Status switch_to_delayed() {
        if (data_type_ != tws::market_data::TYPE_LIVE) return {};
        auto client = client_.lock();
        if (!client) return Error::config("IBKR client disconnected");
        QV_TRY_STATUS(client->set_market_data_type(tws::market_data::TYPE_DELAYED));
        data_type_ = tws::market_data::TYPE_DELAYED;
        return {};
    }

    QuoteFeed& feed_;
    std::weak_ptr<tws::TwsClient> client_;
    int data_type_ = tws::market_data::TYPE_LIVE;  // what the connection asks for
    std::optional<Line> line_;
    std::optional<PriceQuote> pending_;  // ticks read and not yet sent
};

QuoteFeed::QuoteFeed(QuoteFeedTiming timing) : timing_(timing) {}

QuoteFeed::~QuoteFeed() { stop(); }

void QuoteFeed::report_to(Sender<BrokerEvent> events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

void QuoteFeed::stop_reporting() {
    std::lock_guard lock(mutex_);
    events_.reset();
}

Status QuoteFeed::subscribe(const std::shared_ptr<tws::TwsClient>& client, const std::string& symbol) {
    std::lock_guard serial(subscribe_mutex_);
    auto answer = std::make_shared<std::promise<Status>>();
    auto answered = answer->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return Error::config("IBKR client disconnected");
        if (symbol == current_) return {};
        if (!worker_.joinable()) {
            auto started = start_guarded_thread(QUOTE_THREAD, [this] { run(); },
                                                [](const Error& e) { debug_line("[ibkr] " + e.message()); });
            if (!started) return started.take_error();
            worker_ = std::move(*started);
        }
        command_ = Command{client, symbol, answer};
    }
    bell_->ring();
    if (answered.wait_for(timing_.first_answer) != std::future_status::ready) return {};
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return Error::config("the quote feed stopped");  // its worker ended without answering
    }
}

void QuoteFeed::stop() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        events_.reset();
        worker = std::move(worker_);
    }
    bell_->ring();
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void QuoteFeed::resubscribe() {
    {
        std::lock_guard lock(mutex_);
        resubscribe_ = true;
    }
    bell_->ring();
}

std::optional<QuoteFeed::Command> QuoteFeed::take_command(bool& stopping, bool& resubscribe) {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
    resubscribe = resubscribe_;
    resubscribe_ = false;
    std::optional<Command> command = std::move(command_);
    command_.reset();
    return command;
}

void QuoteFeed::emit(BrokerEvent event) {
    std::lock_guard lock(mutex_);
    if (events_) events_->send(std::move(event));
}

void QuoteFeed::set_current(const std::string& symbol) {
    std::lock_guard lock(mutex_);
    current_ = symbol;
}

void QuoteFeed::run() {
    Worker worker(*this);
    // Ticks read since the last quote went out: a line that never runs dry
    // still sends its quote every so many ticks.
    constexpr int MAX_TICKS_GATHERED = 32;
    int gathered = 0;
    for (;;) {
        // Read before looking, so a ring while looking is not lost.
        const auto seen = bell_->rings();
        bool stopping = false;
        bool resubscribe = false;
        auto command = take_command(stopping, resubscribe);
        if (stopping) {
            if (command) command->answer->set_value(Error::config("IBKR client disconnected"));
            break;
        }
        if (command) {
            worker.open(std::move(*command));
            continue;
        }
        if (resubscribe) worker.reopen();
        // One item at a time, so a command never waits behind a burst of
        // ticks; with nothing left, sleep until the next ring.
        if (worker.has_line() && worker.read()) {
            if (++gathered >= MAX_TICKS_GATHERED) {
                gathered = 0;
                worker.flush();
            }
            continue;
        }
        gathered = 0;
        worker.flush();
        bell_->wait_after(seen, std::nullopt);
    }
    worker.close_line();
}

}  // namespace quorvane::ibkr
