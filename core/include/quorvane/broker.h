// The contract between the terminal program and a connected broker: the
// command interface (BrokerHandle), the event stream (BrokerStreamer and
// BrokerEvent) and what a successful connect hands over (BrokerSession).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane/channel.h"
#include "quorvane/events.h"
#include "quorvane/order_request.h"
#include "quorvane/result.h"
#include "quorvane/state.h"
#include "quorvane/types.h"

namespace quorvane {

// ---- Commands -----------------------------------------------------------

// What the broker can tell, after the fact, of the day's orders: read after
// a reconnect to learn how the orders the program knew as working ended
// while it was away.
struct DayReport {
    // The day's fills, every API client's and TWS's own; each exec_id once.
    std::vector<Execution> executions;
    // Orders that ended today (filled, cancelled, rejected) with their
    // status, filled quantity and average price. TWS names them by permId
    // and orderRef only (no order id).
    std::vector<Order> completed_orders;
    // IBKR: the next order id TWS gives this client after the reconnect. An
    // order of ours whose id is at or above it never reached TWS.
    std::optional<int64_t> next_order_id;
    // The sources that did not answer in time, named ("executions",
    // "completed orders"); empty when every source answered.
    std::vector<std::string> missing;

    bool operator==(const DayReport&) const = default;
};

// Commands to one connected broker. Shared between the main loop and the
// connector's threads: every operation may be called from any thread, and
// implementations guard their own mutable state. The optional operations
// have defaults that never touch the network.
class BrokerHandle {
public:
    virtual ~BrokerHandle() = default;

    // Checks the order (validate) and hands it to the connector; an order
    // that fails the check never reaches it. Returns the broker's reply
    // text. Blocks until the broker has answered.
    Result<std::string> place_order(const OrderRequest& order);
    // order_key: the order's orderChainId, else its orderId.
    virtual Result<std::string> cancel_order(const std::string& account_id,
                                             const std::string& order_key) = 0;
    // position_ref: the position's uid, else its positionKey.positionCode, else "".
    virtual Result<std::string> close_position(const std::string& position_ref,
                                               const std::string& symbol) = 0;
    virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) = 0;
    virtual Result<Instrument> get_instrument_info(const std::string& symbol) = 0;
    virtual Status switch_account(const std::string& account_id) = 0;
    virtual Status subscribe_quotes(const std::vector<std::string>& symbols);
    virtual Result<std::vector<Position>> get_positions();
    virtual Result<std::vector<Order>> get_orders();
    // "dxtrade" or "ibkr".
    virtual std::string broker_name() const = 0;
    // The history arrives later as events. from/to: ms since the Unix epoch.
    virtual Status request_order_history(int64_t from_ms, int64_t to_ms);
    virtual Status request_short_locate(const std::string& symbol, int64_t quantity);
    virtual Status accept_short_locate(const std::string& request_id);
    virtual Status decline_short_locate(const std::string& request_id);
    // The day's executions and completed orders of `account_id` (blocking,
    // each source with its own time-out). The default says the broker has no
    // such report; DXtrade's orders are reconciled from the order history.
    virtual Result<DayReport> fetch_day_report(const std::string& account_id);
    // Ends the session; never fails.
    virtual void disconnect();

private:
    // The connector's part of place_order: `order` has passed validate().
    virtual Result<std::string> submit_order(const OrderRequest& order) = 0;
};

// The default short-locate answer: Http "Short locate not supported".
Error short_locate_not_supported();

// ---- Streaming ----------------------------------------------------------

struct StreamStarted {
    Receiver<BrokerEvent> events;  // closes when the connector's threads end
    std::thread thread;            // the caller detaches it, never joins
};

// Starts the connector's background threads. Can be started once.
class BrokerStreamer {
public:
    virtual ~BrokerStreamer() = default;
    virtual Result<StreamStarted> start() && = 0;
};

// What a successful connect hands to the application.
struct BrokerSession {
    std::shared_ptr<BrokerHandle> handle;
    std::unique_ptr<BrokerStreamer> streamer;  // not yet started
    AppState state;                            // built during the connect
    // IBKR: the API client id TWS accepted this session under.
    std::optional<int> client_id{};
};

}  // namespace quorvane
