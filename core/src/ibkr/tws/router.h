// The routing table of one TWS connection: which open request each incoming
// message belongs to, and the connection's shared facts (next order id,
// managed accounts, whether it is closed).
//
// Routing rules:
// - Request ids (account summary, profit and loss, contract details, symbol
//   search, market data) start at FIRST_REQUEST_ID, far above any order id TWS hands out,
//   so the one id field of an error message tells a request from an order.
// - Positions and the all-open-orders snapshot carry no request id. Their
//   requests are answered one at a time: a second request waits until the
//   answer in flight has reached its end marker, so each caller gets one
//   complete answer. Position rows go to every open positions stream.
// - Open-order and order-status records go to the order-update stream, to
//   the snapshot in flight, and (status records) to the cancel waiting on
//   that order id. An error with an order id goes to the order-update stream
//   and to that order's cancel.
// - Ticks, line parameters and data types go to their market-data line;
//   an error or notice with a line's request id is handed to the line as
//   an item, and one that ends the request on TWS's side (anything but a
//   notice) ends the line after it. Ticks of lines no longer open are
//   dropped.
// - An error for a request fails it unless its code is informational; a
//   connection notice (id -1) is written as a debug line, and those about
//   TWS's link to IB (1100, 1101, 1102) also go to the order-update stream,
//   whose reader keeps the session's picture. A negative
//   id with a cancel of that order id waiting (TWS-entered orders have
//   negative ids) goes to that cancel and the order-update stream instead.
// - A message that fails to decode fails the one-shot request it answers
//   (contract details, symbol search); any other is dropped with a debug
//   line, so one bad row does not throw away a whole snapshot or end a
//   long-lived subscription.
//
// Thread-safe: the reader thread dispatches, any thread registers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/subscription.h"
#include "ibkr/tws/types.h"
#include "quorvane/result.h"

namespace quorvane::tws {

inline constexpr int FIRST_REQUEST_ID = 1'000'000'000;

class Router {
public:
    template <typename T>
    using Core = std::shared_ptr<detail::StreamCore<T>>;
    using Clock = std::chrono::steady_clock;

    Router(int next_order_id, std::vector<std::string> managed_accounts);

    int new_request_id();
    // Takes the next order id and advances it by one.
    int take_order_id();
    std::vector<std::string> managed_accounts() const;
    // Why the connection closed, once it has.
    std::optional<Error> closed_reason() const;

    // Streams keyed by request id; all fail at once when the connection is
    // closed.
    Result<Core<AccountSummaryItem>> add_account_summary(int req_id);
    Result<Core<PnL>> add_pnl(int req_id);
    Result<Core<ContractDetails>> add_contract_details(int req_id);
    Result<Core<std::vector<ContractDescription>>> add_symbol_search(int req_id);
    Result<Core<MarketDataItem>> add_market_data(int req_id);
    // True when the line was still open (time to tell TWS to stop it).
    bool remove_market_data(int req_id);
    void remove_request(int req_id);

    // Waits (at most `gate_wait`) while another positions answer is in
    // flight, then registers a stream that awaits the next POSITION_END.
    Result<Core<PositionItem>> add_positions(Clock::duration gate_wait);
    // True when no positions stream is left (time to tell TWS to stop).
    bool remove_positions(const Core<PositionItem>& core);

    // The same for the all-open-orders snapshot, which ends at OPEN_ORDER_END.
    Result<Core<OrderUpdate>> add_open_orders(Clock::duration gate_wait);
    void remove_open_orders(const Core<OrderUpdate>& core);

    // The one order-update stream of the connection; refused while another
    // is open.
    Result<Core<OrderUpdate>> add_order_updates();
    void remove_order_updates(const Core<OrderUpdate>& core);

    // The replies to one cancel. The stream ends after a "Cancelled" or
    // "ApiCancelled" status, the cancel confirmation (202) or an error that
    // is not informational (a refusal).
    Result<Core<CancelReply>> add_cancel_replies(int order_id);
    void remove_cancel_replies(int order_id, const Core<CancelReply>& core);

    // Waits for the next NEXT_VALID_ID.
    Result<Core<int>> add_next_id_waiter();
    void remove_next_id_waiter(const Core<int>& core);

    // Reader side.
    void dispatch(IncomingMessage message);
    void dispatch_failure(const DecodeFailure& failure);
    // Fails every stream with `reason` and refuses new ones. Idempotent: the
    // first reason stays.
    void close(const Error& reason);

private:
    struct PositionsStream {
        Core<PositionItem> core;
        bool awaiting_end = true;
    };

    void on(ErrorMessage& e);
    void on(NextValidId& m);
    void on(ManagedAccounts& m);
    void on(OrderStatus& s);
    void on(OpenOrder& o);
    void on(OpenOrderEnd&);
    void on(AccountSummaryMessage& m);
    void on(AccountSummaryEndMessage& m);
    void on(PositionRow& p);
    void on(PositionEnd&);
    void on(ContractDataMessage& m);
    void on(ContractDataEndMessage& m);
    void on(SymbolSamplesMessage& m);
    void on(PnLMessage& m);
    void on(TickPriceMessage& m);
    void on(TickSizeMessage& m);
    void on(TickReqParamsMessage& m);
    void on(MarketDataTypeMessage& m);
    // REQUIRES: mutex_ held. Hands `item` to the line `req_id`, if open.
    void to_market_data_locked(int req_id, MarketDataItem item);
    void on(Skipped& m);

    // REQUIRES: mutex_ held. Fails the request with this id; false if none.
    bool fail_request_locked(int req_id, const Error& error);
    // REQUIRES: mutex_ held. Waits for `pending` to clear (or the time to
    // run out, or the connection to close), then claims it.
    std::optional<Error> claim_gate_locked(std::unique_lock<std::mutex>& lock, bool& pending,
                                           Clock::duration gate_wait);

    mutable std::mutex mutex_;
    std::condition_variable gate_;
    int next_request_id_ = FIRST_REQUEST_ID;                 // GUARDED_BY(mutex_)
    int next_order_id_;                                      // GUARDED_BY(mutex_)
    std::vector<std::string> managed_accounts_;              // GUARDED_BY(mutex_)
    std::optional<Error> closed_;                            // GUARDED_BY(mutex_)

    std::map<int, Core<AccountSummaryItem>> account_summaries_;              // GUARDED_BY(mutex_)
    std::map<int, Core<PnL>> pnls_;                                          // GUARDED_BY(mutex_)
    std::map<int, Core<MarketDataItem>> market_data_;                        // GUARDED_BY(mutex_)
    std::map<int, Core<ContractDetails>> contract_details_;                  // GUARDED_BY(mutex_)
    std::map<int, Core<std::vector<ContractDescription>>> symbol_searches_;  // GUARDED_BY(mutex_)
    std::vector<PositionsStream> positions_;                                 // GUARDED_BY(mutex_)
    bool positions_pending_ = false;                                         // GUARDED_BY(mutex_)
    std::vector<Core<OrderUpdate>> open_orders_;                             // GUARDED_BY(mutex_)
    bool open_orders_pending_ = false;                                       // GUARDED_BY(mutex_)
    Core<OrderUpdate> order_updates_;                                        // GUARDED_BY(mutex_)
    std::multimap<int, Core<CancelReply>> cancels_;                          // GUARDED_BY(mutex_)
    std::vector<Core<int>> next_id_waiters_;                                 // GUARDED_BY(mutex_)
};

}  // namespace quorvane::tws
