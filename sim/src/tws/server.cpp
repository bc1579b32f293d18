/*
 * Runs the simulated TWS listener on loopback: each accepted socket becomes a Connection that
 * hands received bytes to the front and writes the front's answers strictly in order, each held
 * back until its due time. ServerCore owns the acceptor and the restart machinery, and tracks
 * connections only through weak pointers; each Connection keeps itself alive through the
 * shared_from_this captured by its pending handlers. A restart bumps the generation, closes the
 * acceptor, tells the front, cuts every connection and, after the down time, binds the same port
 * again before accepting. The stopped flag, set by stop(), keeps every later completion away from
 * the front and from reopening.
 */
#include "tws/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

#include <array>
#include <deque>
#include <vector>

#include "tws/front.h"

namespace quorvane::sim::tws {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// After an orderly close the client gets this long to read what was sent
// and hang up before the socket is closed from this side.
constexpr auto LINGER = std::chrono::seconds(5);
// After a restart, a port that cannot be bound yet is tried again this often.
constexpr auto REBIND_RETRY = std::chrono::milliseconds(100);

// Log entries from here all carry the listener name "tws".
LogEntry server_entry(std::string kind, std::string text) {
    LogEntry entry;
    entry.kind = std::move(kind);
    entry.listener = "tws";
    entry.text = std::move(text);
    return entry;
}

struct ServerCore;

// One API client connection: reads hand bytes to the front; writes go out
// in order, each no sooner than it is due (a slow TWS). The front hears of
// the end exactly once, always from a completion handler (never from inside
// one of its own calls).
class Connection : public TwsChannel, public std::enable_shared_from_this<Connection> {
public:
    // Both timers run on the server's io_context, so every handler runs on that one thread.
    Connection(ServerCore& server, tcp::socket socket, std::uint64_t id);

    void start();

    // The due time is counted from this call, but the queue is FIFO and only its front is timed.
    // Example: send A with 300 ms, then B with 0 ms: B still goes out after A, about 300 ms later.
    // A write chain that is already running picks up the new entry, so only an idle connection
    // starts one here.
    void send(std::string bytes, std::chrono::milliseconds delay) override {
        if (closing_ || finished_) return;
        queue_.push_back({std::move(bytes), std::chrono::steady_clock::now() + delay});
        if (!writing_) write_next();
    }

    // Orderly: the rest of the queue, then a FIN (so the client reads
    // everything before the end), then the socket closes when the client
    // hangs up or after LINGER.
    void close() override {
        // With a write chain running, write_next calls half_close once the queue drains. Without
        // one, the FIN goes out now.
        if (closing_ || finished_) return;
        closing_ = true;
        if (!writing_) half_close();
    }

    // Abrupt: queued bytes are dropped and the socket closes at once. The pending read then fails,
    // and its handler calls finish, so the front still hears of the end exactly once.
    void cut() override {
        closing_ = true;
        cut_ = true;
        queue_.clear();
        shut();
    }

private:
    // Bytes waiting to be written, with the earliest steady-clock time they may go out.
    struct Pending {
        std::string bytes;
        std::chrono::steady_clock::time_point due;
    };

    void read();
    void write_next();
    // Only the send side is shut, so the read keeps running and sees eof when the client hangs up;
    // that path leads to finish and shut. The LINGER timer forces shut otherwise. shut cancels
    // timer_, so this handler then gets an error and does not shut twice.
    void half_close() {
        if (cut_ || finished_) return;
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timer_.expires_after(LINGER);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec) self->shut();
        });
    }
    // Cancelling both timers makes their handlers run with an error and stop. Closing the socket
    // makes the pending read complete with an error, which routes through finish.
    void shut() {
        boost::system::error_code ignored;
        timer_.cancel();
        due_timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    void finish(const std::string& why);

    ServerCore& server_;
    tcp::socket socket_;
    net::steady_timer timer_;
    net::steady_timer due_timer_;
    std::uint64_t id_;
    // Each read takes at most 16 KiB; the front gets only the n bytes read.
    std::array<char, 16 * 1024> buffer_{};
    std::deque<Pending> queue_;
    // writing_ stays true while a write or a due-time wait is in flight, so send never starts a
    // second chain. closing_ is set by close, cut and finish; cut_ only by cut; finished_ once the
    // front has been told.
    bool writing_ = false;
    bool closing_ = false;
    bool cut_ = false;
    bool finished_ = false;
};

struct ServerCore {
    ServerCore(net::io_context& context, TwsFront& f, InspectionLog& l)
        : io(context), front(f), log(l), acceptor(context), restart_timer(context), down_timer(context) {}

    // Each step runs only if the previous one succeeded, and the first error is returned. On any
    // failure the acceptor is closed again, so accepting() reads false and a later bind can reopen
    // it. Port 0 asks the system for a free port.
    boost::system::error_code bind(std::uint16_t at) {
        boost::system::error_code ec;
        const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), at);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
        }
        return ec;
    }

    void accept() {
        // An accept still pending when the listener closed for a restart
        // completes after it may have opened again: the generation tells.
        acceptor.async_accept([this, generation = generation](boost::system::error_code ec, tcp::socket socket) {
            // A closed acceptor or a stop ends the accept loop. Any other error just loops to
            // accept again.
            if (stopped || generation != this->generation || !acceptor.is_open()) return;
            if (!ec) {
                socket.set_option(tcp::no_delay(true), ec);
                // Ids count up from 1 and are not reused across restarts.
                auto connection = std::make_shared<Connection>(*this, std::move(socket), next_connection++);
                // Expired entries are pruned on each accept, so live does not grow with
                // connections that have already ended.
                std::erase_if(live, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
                live.push_back(connection);
                connection->start();
                // Runs on every accept; only the first with a positive restart_after arms the
                // timer.
                arm_timed_restart();
            }
            accept();
        });
    }

    // Nothing here clears restart_armed, so a server has at most one timed restart. The plan is
    // read from the faults when the timer fires, not when it is armed.
    void arm_timed_restart() {
        const auto after = front.faults().restart_after;
        if (restart_armed || after.count() <= 0) return;
        restart_armed = true;
        restart_timer.expires_after(after);
        restart_timer.async_wait([this](boost::system::error_code ec) {
            if (ec || stopped) return;
            const TwsFaults& faults = front.faults();
            restart({faults.restart_down, faults.restart_fill, faults.restart_cancel, faults.forget_executions});
        });
    }

    // The generation is bumped before the acceptor closes, so the aborted pending accept is
    // ignored. Re-arming down_timer cancels an earlier wait, whose handler then sees an error, so
    // a restart while down starts the wait anew. A stopped server returns an empty Settlement.
    Settlement restart(const TwsRestart& plan) {
        if (stopped) return {};
        ++generation;
        boost::system::error_code ignored;
        acceptor.close(ignored);
        log.add(server_entry("tws_down", "refusing connections for " + std::to_string(plan.down.count()) + " ms"));
        Settlement settled = front.restart_began(plan);
        for (auto& weak : live)
            if (auto connection = weak.lock()) connection->cut();
        live.clear();
        down_timer.expires_after(plan.down);
        down_timer.async_wait([this](boost::system::error_code ec) {
            if (!ec) reopen();
        });
        return settled;
    }

    // bind returns the error, so a true value means failure; it retries every REBIND_RETRY while
    // the port cannot be taken yet. It uses the port recorded by listen, so a listen on 0 comes
    // back on the same actual port.
    void reopen() {
        if (stopped) return;
        if (bind(port)) {
            down_timer.expires_after(REBIND_RETRY);
            down_timer.async_wait([this](boost::system::error_code ec) {
                if (!ec) reopen();
            });
            return;
        }
        front.restart_ended();
        log.add(server_entry("tws_up", "accepting connections again"));
        accept();
    }

    net::io_context& io;
    TwsFront& front;
    InspectionLog& log;
    tcp::acceptor acceptor;
    net::steady_timer restart_timer;
    net::steady_timer down_timer;
    std::uint16_t port = 0;
    std::uint64_t next_connection = 1;
    std::uint64_t generation = 0;
    std::vector<std::weak_ptr<Connection>> live;
    bool restart_armed = false;
    bool stopped = false;
};

Connection::Connection(ServerCore& server, tcp::socket socket, std::uint64_t id)
    : server_(server), socket_(std::move(socket)), timer_(server.io), due_timer_(server.io), id_(id) {}

// The front learns of the connection before the first read, so received never comes before opened.
void Connection::start() {
    server_.front.opened(id_, shared_from_this());
    read();
}

// The handler's copy of self keeps the connection alive while a read is pending. On error it
// returns without reading again, which ends the chain. An eof means the client hung up; with
// closing_ set, the end came from this side.
void Connection::read() {
    auto self = shared_from_this();
    socket_.async_read_some(net::buffer(buffer_), [self](boost::system::error_code ec, std::size_t n) {
        if (ec) {
            return self->finish(ec == net::error::eof ? "closed by the client"
                                : self->closing_       ? "closed by the simulator"
                                                       : ec.message());
        }
        // Bytes arriving after close or stop are dropped, but reading goes on so the client's
        // hang-up is still seen.
        if (!self->server_.stopped && !self->closing_)
            self->server_.front.received(self->id_, std::string_view(self->buffer_.data(), n));
        self->read();
    });
}

// Not yet due: wait on due_timer, then try again. writing_ stays true through the wait.
void Connection::write_next() {
    if (queue_.empty()) {
        writing_ = false;
        if (closing_) half_close();
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    if (queue_.front().due > std::chrono::steady_clock::now()) {
        due_timer_.expires_at(queue_.front().due);
        due_timer_.async_wait([self](boost::system::error_code ec) {
            // Cancelled by shut, or the connection ended: the chain stops and writing_ is cleared.
            if (ec || self->finished_ || self->cut_) {
                self->writing_ = false;
                return;
            }
            self->write_next();
        });
        return;
    }
    net::async_write(socket_, net::buffer(queue_.front().bytes), [self](boost::system::error_code ec, std::size_t) {
        // The bytes must outlive async_write, so the entry is popped only here. finish can empty
        // the queue while a write is in flight, hence the check.
        if (!self->queue_.empty()) self->queue_.pop_front();
        if (ec) {
            self->writing_ = false;
            self->queue_.clear();
            // Only the socket is closed here; the read that then fails reports the end.
            return self->shut();  // the read side reports the end
        }
        self->write_next();
    });
}

// Reached only from the read handler, and finished_ makes it report once. After a stop the front
// is not told.
void Connection::finish(const std::string& why) {
    if (finished_) return;
    finished_ = true;
    closing_ = true;
    queue_.clear();
    shut();
    if (!server_.stopped) server_.front.closed(id_, why);
}

}  // namespace

// Adds nothing to ServerCore; it exists so the header can hold the core behind a forward-declared
// Impl.
struct TwsServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

TwsServer::TwsServer(net::io_context& io, TwsFront& front, InspectionLog& log)
    : impl_(std::make_unique<Impl>(io, front, log)) {}

TwsServer::~TwsServer() = default;

// The port is read back from the bound socket, so a request for 0 records the actual port that
// reopen will use.
Status TwsServer::listen(std::uint16_t port) {
    if (const boost::system::error_code ec = impl_->bind(port))
        return Status::unavailable("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    return Status::ok();
}

std::uint16_t TwsServer::port() const { return impl_->port; }

Settlement TwsServer::restart(const TwsRestart& plan) { return impl_->restart(plan); }

// False while a restart keeps the port closed, and after stop.
bool TwsServer::accepting() const { return impl_->acceptor.is_open(); }

// stopped is set first, so handlers completing after these cancellations neither reach the front
// nor reopen the port. No "tws_down" entry is logged.
void TwsServer::stop() {
    impl_->stopped = true;
    impl_->restart_timer.cancel();
    impl_->down_timer.cancel();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto& weak : impl_->live)
        if (auto connection = weak.lock()) connection->cut();
    impl_->live.clear();
}

}  // namespace quorvane::sim::tws
