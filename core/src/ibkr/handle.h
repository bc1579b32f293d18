// IbkrHandle: the commands of one IBKR session (BrokerHandle) over the
// shared TWS client: stock orders, cancels, symbol search, contract
// lookup, account switching, position and order reads, disconnect.
//
// Shared by the main loop and the session's stream threads. The client
// slot (a mutex) is held only while the shared client is copied out or
// cleared, never across a request; the current account id (a reader-writer
// lock) only for one copy or one replacement. After disconnect() every TWS
// operation fails with "IBKR client disconnected"; the TWS connection
// closes when the last holder of the client lets go of it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ibkr/tws/client.h"
#include "quorvane/broker.h"

namespace quorvane::ibkr {

class IbkrHandle final : public BrokerHandle {
public:
    // `shutdown` is shared with the stream threads; `account` is the account
    // chosen at connect.
    IbkrHandle(std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<tws::TwsClient> client,
               std::string account);

    // The shared client, or the Config error "IBKR client disconnected".
    Result<std::shared_ptr<tws::TwsClient>> client() const;
    // A copy of the current account id.
    std::string account_id() const;
    const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }

    // Where switch_account reports a switch, so the state follows it before
    // any event tagged with the new account arrives. Set by the streamer's
    // start; cleared by disconnect.
    void report_switches_to(Sender<BrokerEvent> events);
    // Lets go of that sender, so the event channel closes once the stream
    // threads have ended too (the connection to TWS is gone).
    void stop_reporting_switches();

    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_key) override;
    Result<std::string> close_position(const std::string& position_ref, const std::string& symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    Status switch_account(const std::string& account_id) override;
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    std::string broker_name() const override { return "ibkr"; }
    void disconnect() override;

private:
    // A stock order on SMART in USD for the current account; the position
    // effect and code are DXtrade's and ignored here.
    Result<std::string> submit_order(const OrderRequest& order) override;

    std::shared_ptr<std::atomic<bool>> shutdown_;

    mutable std::mutex client_mutex_;
    std::optional<std::shared_ptr<tws::TwsClient>> client_;  // GUARDED_BY(client_mutex_)

    mutable std::shared_mutex account_mutex_;
    std::string account_;                               // GUARDED_BY(account_mutex_)
    std::optional<Sender<BrokerEvent>> switch_events_;  // GUARDED_BY(account_mutex_)
};

}  // namespace quorvane::ibkr
