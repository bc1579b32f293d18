// TwsClient: one API session with TWS or IB Gateway over the TWS socket
// protocol (text encoding, server versions 176..193).
//
// connect() opens the socket, runs the handshake and starts one reader
// thread, which decodes every incoming message and routes it to the request
// that owns it (see router.h). The operations are blocking calls or
// subscriptions (subscription.h); every one may be called from any thread.
//
// Failures are quorvane::Error values of kind Io: connection and protocol
// faults, time-outs, and TWS's refusals ("TWS error {code}: {message}").
//
// Lifetime: the connection lives as long as the TwsClient. shutdown() or
// destruction closes it: the socket is shut down, the reader thread ends,
// and every waiting call and subscription returns with an error. A
// connection that TWS closes ends them the same way. Subscriptions may
// outlive the client; they then only report the closed connection.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ibkr/tws/subscription.h"
#include "ibkr/tws/types.h"
#include "quorvane/result.h"

namespace quorvane::tws {

namespace detail {
class Connection;
}

struct ConnectOptions {
    std::string address;  // "host:port", e.g. "127.0.0.1:4002"
    int client_id = 0;    // distinct per API client of one TWS

    // TCP connect.
    std::chrono::milliseconds connect_timeout{10'000};
    // From the TCP connect until the session is ready (version reply, next
    // order id and managed accounts). TWS holds its reply while its "accept
    // incoming connection" dialog is open, so this is generous.
    std::chrono::milliseconds handshake_timeout{30'000};
    // Answers: the end markers of positions, account summary and open
    // orders, contract details, symbol search, the next order id.
    std::chrono::milliseconds request_timeout{30'000};
    // A cancel's reply stream ends after this when TWS neither confirms nor
    // refuses the cancel.
    std::chrono::milliseconds cancel_reply_timeout{10'000};
    // A write TWS does not take within this breaks the connection.
    std::chrono::milliseconds send_timeout{10'000};
    // TWS wants at least a second between two symbol searches.
    std::chrono::milliseconds symbol_search_spacing{1'000};
    // Liveness (see liveness.h): after this long with nothing from TWS the
    // client asks for TWS's clock, and when nothing comes within the answer
    // window after that, it closes the connection as dead.
    std::chrono::milliseconds idle_probe_after{30'000};
    std::chrono::milliseconds probe_answer_within{10'000};
};

class TwsClient {
public:
    // Connects and waits until the session is ready. Failure texts keep the
    // system's and TWS's words: "cannot connect to 127.0.0.1:4002:
    // Connection refused", "connection reset by TWS during the handshake:
    // ...", "unsupported TWS server version 175: ...", "client id 7 is
    // already in use: TWS error 326: ...".
    static Result<std::unique_ptr<TwsClient>> connect(const ConnectOptions& options);

    ~TwsClient();
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;

    int server_version() const;
    const std::string& connection_time() const;
    int client_id() const;
    // False once the connection has closed, for whatever reason.
    bool is_connected() const;
    // Once closed, why, in words for the trader: "TWS closed the
    // connection", "no answer from TWS for 40 s", "TWS connection error:
    // {...}", "connection closed by the program".
    std::optional<std::string> lost_reason() const;

    // The accounts TWS reported at connect (or later), in TWS's order.
    // Fails once the connection is closed.
    Result<std::vector<std::string>> managed_accounts() const;

    // Takes the next order id and advances it by one. Starts at TWS's next
    // valid id.
    int next_order_id();
    // Asks TWS for its next valid id (after error 103, say), waits for it and
    // moves the local counter up to it; returns the id TWS sent.
    Result<int> request_next_order_id();

    // Rows for all accounts of `group` ("All"), then AccountSummaryEnd; then
    // changed values about every three minutes until cancelled. Fails with
    // TWS's error, or when the end marker does not come within the request
    // time-out.
    Result<Subscription<AccountSummaryItem>> account_summary(std::string_view group, std::string_view tags);

    // Position rows of all accounts, then PositionEnd; then one row per
    // change until cancelled. Overlapping calls are answered one after the
    // other, each with its own complete round.
    Result<Subscription<PositionItem>> positions();

    // Every working order of the login (all API clients and TWS): open-order
    // and order-status records in arrival order; the stream ends at TWS's end
    // marker. Overlapping calls are answered one after the other.
    Result<Subscription<OrderUpdate>> all_open_orders();

    // Order updates as they come: open-order and order-status records of any
    // order, and error or notice messages about an order id (a rejection, a
    // cancel confirmation). Updates wait in the stream until taken, from the
    // moment it is opened. One per connection.
    Result<Subscription<OrderUpdate>> order_update_stream();

    // Profit-and-loss updates of one account (about once a second) until
    // cancelled; the stream fails when the connection ends.
    Result<Subscription<PnL>> pnl(std::string_view account, std::string_view model_code);

    // A streaming market-data line for `contract`: its ticks, parameters,
    // data type and the error or notice messages of its request id (see
    // MarketDataItem). A refusal (354, 200, ...) is the line's last item.
    // Cancelling (or dropping) the subscription sends CANCEL_MKT_DATA while
    // the line is open.
    Result<Subscription<MarketDataItem>> market_data(const Contract& contract);

    // Sets the data type for the lines requested after it (1 live,
    // 3 delayed, ...). Lines already open keep theirs.
    Status set_market_data_type(int market_data_type);

    // Sends an order and returns once it is written; TWS's answer comes on
    // the order-update stream.
    Status place_order(int order_id, const Contract& contract, const Order& order);

    // Sends a cancel and returns the stream of its replies: status records
    // and error or notice messages for that order id. The stream ends after
    // "Cancelled"/"ApiCancelled", the cancel confirmation (202) or a refusal
    // (an error that is not informational, e.g. 10147 unknown order, 10148
    // not cancellable), or when the cancel reply time-out passes.
    Result<Subscription<CancelReply>> cancel_order(int order_id, const OrderCancel& cancel = {});

    // Symbol search: TWS's single answer (up to 16 entries, possibly none).
    // Calls closer together than the symbol search spacing are delayed.
    Result<std::vector<ContractDescription>> matching_symbols(std::string_view pattern);

    // Every contract that matches; TWS's error 200 ("no security definition")
    // for none.
    Result<std::vector<ContractDetails>> contract_details(const Contract& contract);

    // Closes the connection: every waiting call and subscription returns
    // with an error. Idempotent; safe from any thread.
    void shutdown();

private:
    TwsClient(std::shared_ptr<detail::Connection> connection, std::thread reader);

    std::shared_ptr<detail::Connection> connection_;
    std::thread reader_;
};

}  // namespace quorvane::tws
