// A scripted in-memory broker for tests: a BrokerHandle that records every
// call with its arguments and answers from a script, and a BrokerStreamer
// whose event channel the test feeds directly.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/broker.h"

namespace quorvane::testing {

// One recorded call: the operation's name and its arguments as text, e.g.
// "place_order(AAPL, BUY, 1, LIMIT, 10.5, DAY)".
struct BrokerCall {
    std::string text;
    bool operator==(const BrokerCall&) const = default;
};

class ScriptedHandle : public BrokerHandle {
public:
    explicit ScriptedHandle(std::string name = "scripted") : name_(std::move(name)) {}

    // Answers (defaults: success). Set before the calls they govern.
    Result<std::string> place_order_reply{std::string("ORD-1")};
    Result<std::string> cancel_reply{std::string("cancelled")};
    Result<std::string> close_reply{std::string("closing")};
    Status switch_reply;
    Status subscribe_reply;
    Status history_reply;
    Result<std::vector<Position>> positions_reply{std::vector<Position>{}};
    Result<std::vector<Order>> orders_reply{std::vector<Order>{}};

    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_key) override;
    Result<std::string> close_position(const std::string& position_ref, const std::string& symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    Status switch_account(const std::string& account_id) override;
    Status subscribe_quotes(const std::vector<std::string>& symbols) override;
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    std::string broker_name() const override { return name_; }
    Status request_order_history(int64_t from_ms, int64_t to_ms) override;
    void disconnect() override;

    // Runs at the start of every call, on the caller's thread (e.g. a gate
    // that holds the call until the test opens it). Set before the calls.
    std::function<void(const std::string& call)> before_call;

    // Every call so far, in order ("name(args)").
    std::vector<std::string> calls() const;
    // Calls whose text starts with `prefix`.
    std::vector<std::string> calls_starting(const std::string& prefix) const;
    void clear_calls();

private:
    // Recorded as "place_order(AAPL, BUY, 1, LIMIT, 10.5, DAY, -, -)": the
    // wire texts, the price in shortest round-trip form, "-" when absent.
    // Only orders that passed validate() get here.
    Result<std::string> submit_order(const OrderRequest& order) override;
    void record(std::string text) const;

    std::string name_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;  // GUARDED_BY(mutex_)
};

// A streamer whose channel the test holds: events sent on `feed` reach the
// application; dropping `feed` closes the stream.
class ScriptedStreamer : public BrokerStreamer {
public:
    // `fail` makes start() fail with that error.
    explicit ScriptedStreamer(std::optional<Error> fail = std::nullopt);
    Result<StreamStarted> start() && override;

    // The sending end; shared with the test through the session factory.
    std::shared_ptr<Sender<BrokerEvent>> feed;
    // false: start() hands back an empty (not joinable) thread handle, as a
    // connector without a thread of its own may.
    bool hand_back_thread = true;

private:
    std::optional<Error> fail_;
    std::optional<Receiver<BrokerEvent>> receiver_;
};

// A session over a ScriptedHandle and ScriptedStreamer. `feed` receives the
// streamer's sending end so the test can push events.
BrokerSession make_scripted_session(std::shared_ptr<ScriptedHandle> handle, AppState state,
                                    std::shared_ptr<Sender<BrokerEvent>>* feed,
                                    std::optional<Error> stream_failure = std::nullopt);

// Small record builders for tests.
Account paper_account(const std::string& id);
Account live_account(const std::string& id);
Position position(const std::string& symbol, double quantity, std::optional<std::string> uid = std::nullopt);
Order order(const std::string& chain_id, const std::string& instrument, const std::string& side,
            const std::string& status, std::optional<std::string> time = std::nullopt);
PriceQuote quote(const std::string& symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last = std::nullopt);
// An order (as order() makes it) for `quantity`, all of it filled at
// `price`, whose first leg has the position effect `effect` ("OPENING",
// "CLOSING"): the input of realized P&L.
Order filled_order(const std::string& key, const std::string& instrument, const std::string& side,
                   const std::string& effect, double quantity, double price, const std::string& time,
                   const std::string& status = "FILLED");

}  // namespace quorvane::testing
