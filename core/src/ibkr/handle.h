// IbkrHandle: the commands of one IBKR session (BrokerHandle) over the
// shared TWS client: stock orders, closing a position at market, cancels,
// symbol search, contract lookup, the active symbol's quotes, account
// switching, position and order reads (the current account's), disconnect.
//
// Shared by the main loop and the session's stream threads. The client
// slot (a mutex) is held only while the shared client is copied out or
// cleared, never across a request; the current account id (a reader-writer
// lock) only for one copy or one replacement. After disconnect() every TWS
// operation fails with "IBKR client disconnected"; the TWS connection
// closes when the last holder of the client lets go of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ibkr/order_times.h"
#include "ibkr/quote_feed.h"
#include "ibkr/tws/client.h"
#include "ibkr/tws/doorbell.h"
#include "quorvane/broker.h"

namespace quorvane::ibkr {

class IbkrHandle final : public BrokerHandle {
public:
    // `shutdown` is shared with the stream threads; `account` is the account
    // chosen at connect.
    IbkrHandle(std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<tws::TwsClient> client,
               std::string account, std::shared_ptr<OrderTimes> order_times = {}, QuoteFeedTiming quote_timing = {});
    ~IbkrHandle() override;

    // The shared client, or the Config error "IBKR client disconnected".
    Result<std::shared_ptr<tws::TwsClient>> client() const;
    // A copy of the current account id.
    std::string account_id() const;
    const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }
    // When each order was first seen in this session (its time on screen).
    OrderTimes& order_times() const { return *order_times_; }

    // Where switch_account reports a switch, so the state follows it before
    // any event tagged with the new account arrives, and where the quote
    // feed sends its events. Set by the streamer's start; cleared by
    // disconnect.
    void report_switches_to(Sender<BrokerEvent> events);
    // Lets go of that sender, so the event channel closes once the stream
    // threads have ended too (the connection to TWS is gone).
    void stop_reporting_switches();

    // Rings `bell` on an account switch, a resync and disconnect: a stream
    // thread sleeping on it then looks at the account, the resync count and
    // the shutdown flag.
    void wake_on_change(std::shared_ptr<tws::Doorbell> bell);
    // TWS dropped its subscriptions (its link to IB came back with data
    // lost): the stream threads open theirs again and the quote feed asks
    // for its line again.
    void request_resync();
    // How many resyncs were asked for; a thread that saw a lower count
    // opens its subscriptions again.
    std::uint64_t resync_count() const { return resyncs_.load(); }

    // order_key: an order's chain id "{clientId}.{orderId}" or a bare order
    // id of this client. Only this client's orders can be cancelled here.
    // The answer waits for TWS's word: "Order {} cancelled" on its
    // confirmation, an error on its refusal or on silence.
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_key) override;
    // Closes the current account's position (found by its uid, else by
    // symbol, in a fresh positions read) with a market order for the
    // opposite side and the whole quantity, on the position's account.
    Result<std::string> close_position(const std::string& position_ref, const std::string& symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    Status switch_account(const std::string& account_id) override;
    // Streams the first symbol's quotes (none: stops them); see QuoteFeed.
    Status subscribe_quotes(const std::vector<std::string>& symbols) override;
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    std::string broker_name() const override { return "ibkr"; }
    void disconnect() override;

private:
    // A stock order on SMART in USD for the current account; the position
    // effect and code are DXtrade's and ignored here.
    Result<std::string> submit_order(const OrderRequest& order) override;
    // Sends one order for the current account unless `order.account` names
    // one: takes the next order id, answers "Order {} submitted".
    Result<std::string> submit(const tws::Contract& contract, tws::Order order);

    std::shared_ptr<std::atomic<bool>> shutdown_;
    std::shared_ptr<OrderTimes> order_times_;
    std::unique_ptr<QuoteFeed> quotes_;

    mutable std::mutex client_mutex_;
    std::optional<std::shared_ptr<tws::TwsClient>> client_;  // GUARDED_BY(client_mutex_)

    std::atomic<std::uint64_t> resyncs_{0};
    std::mutex bells_mutex_;
    std::vector<std::shared_ptr<tws::Doorbell>> bells_;  // GUARDED_BY(bells_mutex_)
    void ring_bells();

    mutable std::shared_mutex account_mutex_;
    std::string account_;                               // GUARDED_BY(account_mutex_)
    std::optional<Sender<BrokerEvent>> switch_events_;  // GUARDED_BY(account_mutex_)
};

}  // namespace quorvane::ibkr
