/*
 * Implements the TWS client on a Connection object shared by the client, its reader thread and
 * every subscription. connect() parses the address, opens the socket and runs the handshake, then
 * builds the Connection from the handshake's results and starts the reader thread last. The reader
 * turns socket bytes into frames, decodes each one and routes it through the Connection's router,
 * probes a quiet link, and closes the connection when the socket ends, fails or stays silent.
 * Request methods register a router entry (a core) before sending their frame, then either wait on
 * that core or wrap it in a Subscription whose cancel callback holds the Connection weakly. Every
 * close goes through Connection::close, which keeps the first reason, ends the open requests
 * through the router and shuts the socket down.
 */
#include "ibkr/tws/client.h"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/encoder.h"
#include "ibkr/tws/handshake.h"
#include "ibkr/tws/liveness.h"
#include "ibkr/tws/router.h"
#include "ibkr/tws/socket.h"
#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(tws_client_debug)

namespace quorvane::tws {

using Clock = std::chrono::steady_clock;

namespace detail {

// What the client, its reader thread and the subscriptions share. The
// subscriptions hold it weakly, so they never keep a connection open.
class Connection {
public:
    // The router starts from the handshake's next valid id and managed accounts. The accounts and
    // the connection time are moved out of `handshake`, so the caller must not use those fields
    // afterwards.
    Connection(Socket socket_in, Handshake& handshake, ConnectOptions options_in)
        : socket(std::move(socket_in)),
          server_version(handshake.server_version),
          connection_time(std::move(handshake.connection_time)),
          options(std::move(options_in)),
          router(handshake.next_valid_id, std::move(handshake.managed_accounts)) {}

    // Writes one frame. A failed write leaves the stream in an unknown
    // state, so it closes the connection.
    Status send(Result<std::string> frame) {
        // An encoding failure comes back as it is and leaves the connection open. A connection
        // that is already closed refuses the write with its closing reason before the lock is
        // taken.
        if (!frame) return frame.take_error();
        if (auto closed = router.closed_reason()) return *closed;
        // send_mutex stops frames written by different threads from interleaving on the socket.
        std::lock_guard lock(send_mutex);
        if (auto written = socket.write_all(*frame); !written) {
            const std::string reason = written.error().message();
            // The close runs while send_mutex is still held. The caller gets a "cannot send"
            // error, while waiting requests and the trader get the "broken" wording.
            close(Error::io(fmt::format("connection to TWS broken: {}", reason)),
                  fmt::format("TWS connection error: {}", reason));
            return Error::io(fmt::format("cannot send to TWS: {}", reason));
        }
        return {};
    }

    // `lost`: the reason in the trader's words; by default the error's text
    // as a connection error. The first close's reason stays.
    void close(const Error& reason, std::optional<std::string> lost = std::nullopt) {
        {
            // Only the first close sets the trader's text. A later close, such as the one the
            // destructor makes, cannot overwrite the reason the connection really ended.
            std::lock_guard lock(lost_mutex);
            if (!lost_text) lost_text = lost ? std::move(*lost) : fmt::format("TWS connection error: {}", reason.message());
        }
        // router.close ends every open request with `reason`. The socket shutdown after it lets
        // the reader thread's pending read return.
        router.close(reason);
        socket.shutdown_both();
    }

    std::optional<std::string> lost_reason() const {
        // This stays empty until the router has closed, even though close() sets lost_text first.
        // It therefore agrees with is_connected() during that short window.
        if (!router.closed_reason()) return std::nullopt;
        std::lock_guard lock(lost_mutex);
        return lost_text;
    }

    Status require_version(int minimum, std::string_view what) const {
        if (server_version >= minimum) return {};
        return Error::io(fmt::format("TWS server version {} does not support {} (needs {})", server_version, what,
                                     minimum));
    }

    Error timed_out(std::string_view what) const {
        return Error::io(fmt::format("TWS did not answer the {} within {} ms", what, options.request_timeout.count()));
    }

    Socket socket;
    const int server_version;
    const std::string connection_time;
    const ConnectOptions options;
    Router router;
    std::mutex send_mutex;
    std::mutex search_mutex;
    // When the last symbol search was sent; empty before the first one.
    std::optional<Clock::time_point> last_search;  // GUARDED_BY(search_mutex)
    mutable std::mutex lost_mutex;
    // Written only by the first close().
    std::optional<std::string> lost_text;  // GUARDED_BY(lost_mutex)
};

}  // namespace detail

namespace {

using detail::Connection;

void handle_payload(Connection& c, std::string_view payload) {
    // A payload that fails to decode still goes to the router instead of being dropped, together
    // with any request id the decoder managed to read.
    Decoded decoded = decode_message(payload, c.server_version);
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
        c.router.dispatch_failure(*failure);
    } else {
        c.router.dispatch(std::move(std::get<IncomingMessage>(decoded)));
    }
}

// The reader thread: frames in, messages routed, until the socket ends.
// Whatever ends it, every open request ends with the reason.
void read_messages(std::shared_ptr<Connection> connection, FrameReader frames) {
    // Named for ps, debuggers and per-thread wake-up counts.
    pthread_setname_np(pthread_self(), "tws-reader");
    Connection& c = *connection;
    try {
        // One 64 KiB buffer, reused for every read.
        std::string buffer(64 * 1024, '\0');
        // The quiet time is counted from the moment the reader starts.
        Liveness liveness(c.options.idle_probe_after, c.options.probe_answer_within, Clock::now());
        for (;;) {
            // Each payload is decoded before the next read, so a view into
            // the reader's buffer will do.
            while (auto payload = frames.next_view()) handle_payload(c, *payload);
            // Once a frame's declared length is over MAX_FRAME_LENGTH, the stream can no longer be
            // read past it. The connection closes, and the length goes into the reason.
            if (const auto length = frames.broken_length()) {
                c.close(Error::io(fmt::format("connection to TWS dropped: a frame of {} bytes (the limit is {})",
                                              *length, MAX_FRAME_LENGTH)));
                break;
            }
            // The read waits no longer than the liveness deadline, so a silent TWS still wakes the
            // loop, which can then probe or give up.
            const auto read = c.socket.read_some(buffer.data(), buffer.size(), liveness.deadline());
            if (read.status == Socket::ReadStatus::Data) {
                // Any data at all counts as a sign of life for the liveness timer.
                liveness.heard(Clock::now());
                frames.append(std::string_view(buffer.data(), read.size));
            } else if (read.status == Socket::ReadStatus::TimedOut) {
                const Liveness::Action action = liveness.due(Clock::now());
                if (action == Liveness::Action::Probe) {
                    if (tws_client_debug()) debug_line("[tws] quiet connection: asking TWS for its time");
                    // A failed write closes the connection; the next read ends.
                    (void)c.send(encode_req_current_time());
                } else if (action == Liveness::Action::Dead) {
                    // The same text serves as the error detail and as the trader's reason.
                    const std::string text = liveness.dead_text();
                    c.close(Error::io(fmt::format("connection to TWS lost: {}", text)), text);
                    break;
                }
            } else if (read.status == Socket::ReadStatus::Closed) {
                // An orderly end of stream from TWS.
                c.close(Error::io("connection to TWS closed by TWS"), "TWS closed the connection");
                break;
            } else {
                // Any other read status is a socket error. Its system text goes into both the
                // error and the trader's reason.
                const std::string text = system_error_text(read.error);
                c.close(Error::io(fmt::format("connection to TWS lost: {}", text)),
                        fmt::format("TWS connection error: {}", text));
                break;
            }
        }
    } catch (const std::exception& e) {
        // A throw from decoding, routing or reading still closes the connection, so no request is
        // left waiting on a dead reader.
        c.close(Error::io(fmt::format("connection to TWS dropped: the reader stopped: {}", e.what())));
    } catch (...) {
        c.close(Error::io("connection to TWS dropped: the reader stopped"));
    }
    if (tws_client_debug()) {
        const auto reason = c.router.closed_reason();
        debug_line(fmt::format("[tws] reader ended: {}", reason ? reason->message() : "?"));
    }
}

}  // namespace

// The steps run in order and each failure is returned as it is: address parse, TCP connect with
// its connect and send time-outs, then the handshake against one absolute deadline.
Result<std::unique_ptr<TwsClient>> TwsClient::connect(const ConnectOptions& options) {
    auto endpoint = parse_address(options.address);
    if (!endpoint) return endpoint.take_error();
    auto socket = Socket::connect(*endpoint, options.connect_timeout, options.send_timeout);
    if (!socket) return socket.take_error();
    auto handshake = run_handshake(*socket, options.client_id, Clock::now() + options.handshake_timeout);
    if (!handshake) return handshake.take_error();

    // The frame reader is taken out before the Connection consumes `*handshake`. It goes to the
    // reader thread, which carries on reading from where the handshake stopped.
    FrameReader frames = std::move(handshake->frames);
    auto connection = std::make_shared<Connection>(std::move(*socket), *handshake, options);
    if (tws_client_debug()) {
        debug_line(fmt::format("[tws] connected to {} as client {}: server version {}, connection time {}",
                               options.address, options.client_id, connection->server_version,
                               connection->connection_time));
    }
    std::thread reader;
    try {
        // The thread holds its own shared_ptr to the Connection.
        reader = std::thread(read_messages, connection, std::move(frames));
    } catch (const std::system_error& e) {
        // std::thread throws std::system_error when the system refuses to create a thread.
        return Error::io(fmt::format("cannot start the TWS reader thread: {}", e.what()));
    }
    return std::unique_ptr<TwsClient>(new TwsClient(std::move(connection), std::move(reader)));
}

TwsClient::TwsClient(std::shared_ptr<detail::Connection> connection, std::thread reader)
    : connection_(std::move(connection)), reader_(std::move(reader)) {}

TwsClient::~TwsClient() {
    // Closing first makes the reader's pending read return, so the join does not wait on a live
    // socket.
    shutdown();
    if (reader_.joinable()) reader_.join();
}

void TwsClient::shutdown() {
    // If the connection has already closed, the earlier reason and text are kept.
    connection_->close(Error::io("connection to TWS closed by the client"), "connection closed by the program");
}

int TwsClient::server_version() const { return connection_->server_version; }
const std::string& TwsClient::connection_time() const { return connection_->connection_time; }
int TwsClient::client_id() const { return connection_->options.client_id; }
// Open until the router records a closing reason.
bool TwsClient::is_connected() const { return !connection_->router.closed_reason().has_value(); }
std::optional<std::string> TwsClient::lost_reason() const { return connection_->lost_reason(); }

Result<std::vector<std::string>> TwsClient::managed_accounts() const {
    if (auto closed = connection_->router.closed_reason()) return *closed;
    return connection_->router.managed_accounts();
}

// Local only: no message goes to TWS.
int TwsClient::next_order_id() { return connection_->router.take_order_id(); }

Result<int> TwsClient::request_next_order_id() {
    Connection& c = *connection_;
    // The waiter is registered before the request is sent, so an answer that arrives at once still
    // finds it. It is removed on every path after this point.
    auto core = c.router.add_next_id_waiter();
    if (!core) return core.take_error();
    if (auto sent = c.send(encode_req_ids()); !sent) {
        c.router.remove_next_id_waiter(*core);
        return sent.take_error();
    }
    auto next = (*core)->wait(Clock::now() + c.options.request_timeout);
    c.router.remove_next_id_waiter(*core);
    if (next.has_item()) return next.item();
    if (next.is_failed()) return next.error();
    // No item and no failure before the deadline counts as a time-out.
    return c.timed_out("next order id request");
}

Result<Subscription<AccountSummaryItem>> TwsClient::account_summary(std::string_view group, std::string_view tags) {
    Connection& c = *connection_;
    QV_TRY_STATUS(c.require_version(version::ACCOUNT_SUMMARY, "account summaries"));
    // A fresh request id ties the rows, the end marker and the cancel to this subscription.
    const int req = c.router.new_request_id();
    auto frame = encode_req_account_summary(req, group, tags);
    if (!frame) return frame.take_error();
    auto core = c.router.add_account_summary(req);
    if (!core) return core.take_error();
    (*core)->set_answer_deadline(Clock::now() + c.options.request_timeout, c.timed_out("account summary request"));
    std::weak_ptr<Connection> weak = connection_;
    // The callback holds the Connection weakly, so cancelling after the connection is gone does
    // nothing and does not keep it alive.
    Subscription<AccountSummaryItem> subscription(req, *core, [weak, req] {
        if (auto connection = weak.lock()) {
            connection->router.remove_request(req);
            (void)connection->send(encode_cancel_account_summary(req));
        }
    });
    // The frame is sent only once the subscription that receives its answers exists.
    QV_TRY_STATUS(c.send(std::move(frame)));
    return subscription;
}

Result<Subscription<PositionItem>> TwsClient::positions() {
    Connection& c = *connection_;
    QV_TRY_STATUS(c.require_version(version::POSITIONS, "positions"));
    // The request time-out is passed on to add_positions as well as being used for the answer
    // deadline below.
    auto core = c.router.add_positions(c.options.request_timeout);
    if (!core) return core.take_error();
    (*core)->set_answer_deadline(Clock::now() + c.options.request_timeout, c.timed_out("positions request"));
    std::weak_ptr<Connection> weak = connection_;
    // Positions carry no request id, so -1 is given and the callback identifies its request by the
    // core. CANCEL_POSITIONS is sent only when remove_positions returns true.
    Subscription<PositionItem> subscription(-1, *core, [weak, core = *core] {
        if (auto connection = weak.lock()) {
            if (connection->router.remove_positions(core)) (void)connection->send(encode_cancel_positions());
        }
    });
    QV_TRY_STATUS(c.send(encode_req_positions()));
    return subscription;
}

Result<Subscription<OrderUpdate>> TwsClient::all_open_orders() {
    Connection& c = *connection_;
    auto core = c.router.add_open_orders(c.options.request_timeout);
    if (!core) return core.take_error();
    (*core)->set_answer_deadline(Clock::now() + c.options.request_timeout, c.timed_out("open orders request"));
    std::weak_ptr<Connection> weak = connection_;
    // No cancel message is sent: this stream ends at TWS's end marker, and dropping it only
    // unregisters the core.
    Subscription<OrderUpdate> subscription(-1, *core, [weak, core = *core] {
        if (auto connection = weak.lock()) connection->router.remove_open_orders(core);
    });
    QV_TRY_STATUS(c.send(encode_req_all_open_orders()));
    return subscription;
}

Result<Subscription<OrderUpdate>> TwsClient::order_update_stream() {
    Connection& c = *connection_;
    // Only registers a receiver with the router; nothing is sent, since TWS pushes these records
    // on its own.
    auto core = c.router.add_order_updates();
    if (!core) return core.take_error();
    std::weak_ptr<Connection> weak = connection_;
    return Subscription<OrderUpdate>(-1, *core, [weak, core = *core] {
        if (auto connection = weak.lock()) connection->router.remove_order_updates(core);
    });
}

Result<Subscription<PnL>> TwsClient::pnl(std::string_view account, std::string_view model_code) {
    Connection& c = *connection_;
    QV_TRY_STATUS(c.require_version(version::PNL, "account profit and loss"));
    const int req = c.router.new_request_id();
    auto frame = encode_req_pnl(req, account, model_code);
    if (!frame) return frame.take_error();
    // Unlike summaries and positions, no answer deadline is set, because this stream has no end
    // marker.
    auto core = c.router.add_pnl(req);
    if (!core) return core.take_error();
    std::weak_ptr<Connection> weak = connection_;
    Subscription<PnL> subscription(req, *core, [weak, req] {
        if (auto connection = weak.lock()) {
            connection->router.remove_request(req);
            (void)connection->send(encode_cancel_pnl(req));
        }
    });
    QV_TRY_STATUS(c.send(std::move(frame)));
    return subscription;
}

Result<Subscription<MarketDataItem>> TwsClient::market_data(const Contract& contract) {
    Connection& c = *connection_;
    // There is no version check here; the encoder is given the server version instead.
    const int req = c.router.new_request_id();
    auto frame = encode_req_mkt_data(c.server_version, req, contract);
    if (!frame) return frame.take_error();
    auto core = c.router.add_market_data(req);
    if (!core) return core.take_error();
    std::weak_ptr<Connection> weak = connection_;
    Subscription<MarketDataItem> subscription(req, *core, [weak, req] {
        // A line that TWS ended (a refusal) is not cancelled again: TWS
        // would only answer 300 for an id it no longer holds.
        if (auto connection = weak.lock()) {
            if (connection->router.remove_market_data(req)) (void)connection->send(encode_cancel_mkt_data(req));
        }
    });
    QV_TRY_STATUS(c.send(std::move(frame)));
    return subscription;
}

Status TwsClient::set_market_data_type(int market_data_type) {
    Connection& c = *connection_;
    QV_TRY_STATUS(c.require_version(version::REQ_MARKET_DATA_TYPE, "market data types"));
    return c.send(encode_req_market_data_type(market_data_type));
}

Status TwsClient::place_order(int order_id, const Contract& contract, const Order& order) {
    Connection& c = *connection_;
    // No core is registered, so TWS's answer reaches the caller only through the order-update
    // stream.
    return c.send(encode_place_order(c.server_version, order_id, contract, order));
}

Result<Subscription<CancelReply>> TwsClient::cancel_order(int order_id, const OrderCancel& cancel) {
    Connection& c = *connection_;
    auto frame = encode_cancel_order(c.server_version, order_id, cancel);
    if (!frame) return frame.take_error();
    // Keyed by the order id, which is the id TWS's replies about this cancel carry.
    auto core = c.router.add_cancel_replies(order_id);
    if (!core) return core.take_error();
    // Silence from TWS ends the replies rather than failing them.
    (*core)->set_answer_deadline(Clock::now() + c.options.cancel_reply_timeout, std::nullopt);
    std::weak_ptr<Connection> weak = connection_;
    Subscription<CancelReply> subscription(-1, *core, [weak, order_id, core = *core] {
        if (auto connection = weak.lock()) connection->router.remove_cancel_replies(order_id, core);
    });
    QV_TRY_STATUS(c.send(std::move(frame)));
    return subscription;
}

Result<std::vector<ContractDescription>> TwsClient::matching_symbols(std::string_view pattern) {
    Connection& c = *connection_;
    QV_TRY_STATUS(c.require_version(version::REQ_MATCHING_SYMBOLS, "symbol search"));
    const int req = c.router.new_request_id();
    auto frame = encode_req_matching_symbols(req, pattern);
    if (!frame) return frame.take_error();
    auto core = c.router.add_symbol_search(req);
    if (!core) return core.take_error();
    {
        // The lock is held through the sleep and the send, so concurrent searches go out one at a
        // time, each at least symbol_search_spacing after the previous one. With 1000 ms spacing,
        // a search 300 ms after the last sleeps 700 ms. The time is stamped before the send.
        std::lock_guard lock(c.search_mutex);
        if (c.last_search) std::this_thread::sleep_until(*c.last_search + c.options.symbol_search_spacing);
        c.last_search = Clock::now();
        if (auto sent = c.send(std::move(frame)); !sent) {
            c.router.remove_request(req);
            return sent.take_error();
        }
    }
    auto next = (*core)->wait(Clock::now() + c.options.request_timeout);
    c.router.remove_request(req);
    if (next.has_item()) return std::move(next.item());
    if (next.is_failed()) return next.error();
    // An end with no item counts as no matches.
    if (next.is_ended()) return std::vector<ContractDescription>{};
    return c.timed_out("symbol search");
}

Result<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
    Connection& c = *connection_;
    const int req = c.router.new_request_id();
    auto frame = encode_req_contract_data(c.server_version, req, contract);
    if (!frame) return frame.take_error();
    auto core = c.router.add_contract_details(req);
    if (!core) return core.take_error();
    if (auto sent = c.send(std::move(frame)); !sent) {
        c.router.remove_request(req);
        return sent.take_error();
    }
    // One deadline covers the whole reply, not each row: every row and the end marker must arrive
    // within request_timeout.
    const auto deadline = Clock::now() + c.options.request_timeout;
    std::vector<ContractDetails> details;
    for (;;) {
        auto next = (*core)->wait(deadline);
        if (next.has_item()) {
            details.push_back(std::move(next.item()));
        } else if (next.is_ended()) {
            // The end marker completes the list.
            return details;
        } else if (next.is_failed()) {
            return next.error();
        } else {
            // Only this path unregisters the request explicitly.
            c.router.remove_request(req);
            return c.timed_out("contract details request");
        }
    }
}

}  // namespace quorvane::tws
