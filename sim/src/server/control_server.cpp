/*
 * Serves the control protocol over loopback TCP. A ControlCore owns the acceptor and the handler,
 * accepts connections in an endless async loop, and keeps a weak list of them so stop() can close
 * each one. Each ControlConnection reads one line at a time, hands it to the handler and queues
 * the answer, so answers leave in the order their lines arrived, with one write in flight at most.
 * A connection is owned only by the shared_ptrs its pending handlers hold and goes away once it
 * neither reads nor writes. Everything runs on the io_context's thread, so nothing is locked.
 */
#include "server/control_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <deque>
#include <istream>
#include <vector>

namespace quorvane::sim {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A longer line is no command: the connection is closed.
constexpr std::size_t MAX_LINE = 4096;

struct ControlCore;

class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    ControlConnection(ControlCore& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), input_(MAX_LINE) {}

    void read();
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    // Starts a write only when none is running; otherwise write_next picks this text up when the
    // current write completes.
    void answer(std::string text) {
        queue_.push_back(std::move(text));
        if (!writing_) write_next();
    }
    void write_next() {
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = shared_from_this();
        // The buffer points into queue_.front(), which stays in place until the completion pops
        // it; push_back on a deque does not move existing elements.
        net::async_write(socket_, net::buffer(queue_.front()), [self](boost::system::error_code ec, std::size_t) {
            self->queue_.pop_front();
            // On a failed write the pending answers are dropped and the socket closed; the
            // outstanding read then fails and nothing re-arms, so the connection is released.
            if (ec) {
                self->queue_.clear();
                self->writing_ = false;
                return self->close();
            }
            self->write_next();
        });
    }

    ControlCore& server_;
    tcp::socket socket_;
    net::streambuf input_;
    std::deque<std::string> queue_;
    bool writing_ = false;
};

struct ControlCore {
    ControlCore(net::io_context& context, ControlServer::Handler h) : acceptor(context), handler(std::move(h)) {}

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            // After stop() or a closed acceptor the loop ends without re-arming; a failed accept
            // otherwise just waits for the next connection.
            if (stopped || !acceptor.is_open()) return;
            if (!ec) {
                socket.set_option(tcp::no_delay(true), ec);
                auto connection = std::make_shared<ControlConnection>(*this, std::move(socket));
                // Expired entries are pruned on each accept so live does not grow with every
                // connection ever made.
                std::erase_if(live, [](const std::weak_ptr<ControlConnection>& w) { return w.expired(); });
                live.push_back(connection);
                connection->read();
            }
            accept();
        });
    }

    tcp::acceptor acceptor;
    ControlServer::Handler handler;
    std::uint16_t port = 0;
    std::vector<std::weak_ptr<ControlConnection>> live;
    bool stopped = false;
};

void ControlConnection::read() {
    auto self = shared_from_this();
    net::async_read_until(socket_, input_, '\n', [self](boost::system::error_code ec, std::size_t) {
        // An error, the end, or a line longer than MAX_LINE: done.
        if (ec || self->server_.stopped) return self->close();
        std::istream in(&self->input_);
        std::string line;
        // getline takes one line off the streambuf; bytes already received after it stay there for
        // the next async_read_until to find without reading.
        std::getline(in, line);
        // A trailing carriage return is cut, so a client ending lines with CRLF sends the same
        // command as one ending with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        self->answer(self->server_.handler(line) + "\n");
        self->read();
    });
}

}  // namespace

struct ControlServer::Impl : ControlCore {
    using ControlCore::ControlCore;
};

ControlServer::ControlServer(net::io_context& io, Handler handler)
    : impl_(std::make_unique<Impl>(io, std::move(handler))) {}

ControlServer::~ControlServer() = default;

Status ControlServer::listen(std::uint16_t port) {
    boost::system::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    // reuse_address lets a restarted simulator bind a port whose earlier sockets are still in
    // TIME_WAIT.
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return Status::unavailable("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    // With port 0 the system picks a free port; reading it back here is what port() reports.
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    return Status::ok();
}

std::uint16_t ControlServer::port() const { return impl_->port; }

void ControlServer::stop() {
    // Set first so accept and read handlers still queued see it and end instead of re-arming.
    impl_->stopped = true;
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto& weak : impl_->live)
        if (auto connection = weak.lock()) connection->close();
    impl_->live.clear();
}

}  // namespace quorvane::sim
