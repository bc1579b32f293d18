/*
 * Serves the platform over HTTP/1.1 on the loopback address, over TLS when configured, and hands
 * WebSocket upgrades to push channels. ServerCore owns the acceptor and the shared state. Each
 * accepted socket becomes an HttpSession that reads a header, may send 100 Continue, reads the
 * body, converts the request with to_plain, asks the platform for an answer and then loops for the
 * next request. An upgrade request moves the stream into a PushSocket, which queues outgoing
 * frames and passes incoming messages to the platform. Sessions and sockets are held weakly in the
 * core's live list so stop() can cut them, and all of them check the same stopped flag.
 */
#include "dxtrade/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

#include "dxtrade/platform.h"
#include "dxtrade/url.h"

namespace quorvane::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Largest request body accepted: 4 << 20 = 4,194,304 bytes. A longer body makes the read fail, and
// the session stops reading.
constexpr std::uint64_t MAX_BODY = 4u << 20;
// Largest WebSocket message read from a client: 1,048,576 bytes. A longer one fails the read and
// finishes the channel.
constexpr std::size_t MAX_PUSH_MESSAGE = 1u << 20;

// True only for the TLS stream type. It chooses the handshake and shutdown steps at compile time
// and sets HttpRequest::tls.
template <class Stream>
constexpr bool IS_TLS = std::is_same_v<Stream, TlsStream>;

// Something the server can cut off when it stops.
class Closable {
public:
    virtual ~Closable() = default;
    // Closes the underlying socket at once, so pending operations end with an error.
    virtual void cut() = 0;
};

// Splits the target at the first '?', so '/a?x=1' gives path '/a' and query [x=1]. Headers keep
// their order and any duplicates.
HttpRequest to_plain(const http::request<http::string_body>& request, std::uint64_t connection, bool tls) {
    HttpRequest plain;
    plain.method = std::string(request.method_string());
    plain.target = std::string(request.target());
    auto [path, query] = split_target(plain.target);
    plain.path = std::move(path);
    plain.query = parse_query(query);
    for (const auto& field : request) plain.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    plain.body = request.body();
    plain.connection = connection;
    plain.tls = tls;
    return plain;
}

}  // namespace

namespace {

// What every connection shares: the platform, the TLS context, and the list
// of live connections to cut when the server stops.
struct ServerCore {
    net::io_context& io;
    DxtradePlatform& platform;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    // Starts at 1 and is post-incremented for each accepted socket, so connections_accepted
    // returns this minus one. Push channels reuse their session's id.
    std::uint64_t next_connection = 1;
    // Held weakly so the list never keeps a finished connection alive.
    std::vector<std::weak_ptr<Closable>> live;
    // Set by stop(). Callbacks that would call the platform check it first.
    bool stopped = false;

    ServerCore(net::io_context& context, DxtradePlatform& p) : io(context), platform(p), acceptor(context) {}

    void keep(const std::shared_ptr<Closable>& connection) {
        // Prunes expired entries before adding, so the list holds connections still alive rather
        // than every one ever accepted.
        std::erase_if(live, [](const std::weak_ptr<Closable>& w) { return w.expired(); });
        live.push_back(connection);
    }

    void accept();
};

// One WebSocket push channel.
template <class Stream>
class PushSocket : public PushChannel, public Closable, public std::enable_shared_from_this<PushSocket<Stream>> {
public:
    PushSocket(ServerCore& server, Stream&& stream, std::uint64_t id)
        : server_(server), ws_(std::move(stream)), id_(id) {}

    // Reuses the already-read upgrade request for the handshake instead of reading it again. The
    // platform learns of the channel only after the handshake succeeds, and before the first read.
    void accept(http::request<http::string_body> request, HttpRequest plain) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "quorvane-sim"); }));
        ws_.read_message_max(MAX_PUSH_MESSAGE);
        // Each handler captures a shared pointer, so the socket lives while any operation is
        // pending.
        auto self = this->shared_from_this();
        ws_.async_accept(request, [self, plain = std::move(plain)](beast::error_code ec) {
            if (ec || self->server_.stopped) return;
            self->server_.platform.push_opened(self->id_, self, plain);
            self->read();
        });
    }

    // A WebSocket stream allows one write in flight, so frames are queued and written one at a
    // time. queued_ counts bytes not yet written: frames of 10 and 20 bytes give 30 until the
    // first write completes.
    void send_frame(std::string text) override {
        if (finished_ || close_requested_) return;
        queued_ += text.size();
        queue_.push_back(std::move(text));
        if (!writing_) write_next();
    }

    // While a write is outstanding the close waits until write_next drains the queue. Frames sent
    // after this are dropped.
    void close() override {
        if (finished_ || close_requested_) return;
        close_requested_ = true;
        if (!writing_) close_now();
    }

    std::size_t queued_bytes() const override { return queued_; }

    // Marks the channel finished before closing, so the read failure that follows does not report
    // push_closed.
    void cut() override {
        finished_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
            // A close frame from the client is reported as 'closed by the client'. Any other error
            // passes its message.
            if (ec) return self->finish(ec == websocket::error::closed ? "closed by the client" : ec.message());
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // Empties the buffer so the next message does not append to this one.
            self->buffer_.consume(self->buffer_.size());
            if (!self->server_.stopped) self->server_.platform.push_received(self->id_, text);
            self->read();
        });
    }

    // Called to start writing and from each write's completion. With the queue empty it clears
    // writing_ and performs any pending close.
    void write_next() {
        if (queue_.empty()) {
            writing_ = false;
            if (close_requested_) close_now();
            return;
        }
        writing_ = true;
        ws_.text(true);
        auto self = this->shared_from_this();
        ws_.async_write(net::buffer(queue_.front()), [self](beast::error_code ec, std::size_t) {
            // The front frame stays in the deque during the write because net::buffer refers to
            // its bytes. It is removed only here.
            self->queued_ -= self->queue_.front().size();
            self->queue_.pop_front();
            if (ec) {
                self->writing_ = false;
                return self->finish(ec.message());
            }
            self->write_next();
        });
    }

    void close_now() {
        auto self = this->shared_from_this();
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
    }

    // Reports the closure to the platform at most once, whichever of a read error, a write error
    // or cut comes first.
    void finish(const std::string& why) {
        if (finished_) return;
        finished_ = true;
        if (!server_.stopped) server_.platform.push_closed(id_, why);
    }

    ServerCore& server_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    // True while an async_write is outstanding. close_requested_ blocks new frames, and finished_
    // blocks them too and suppresses push_closed.
    bool writing_ = false;
    bool close_requested_ = false;
    bool finished_ = false;
    std::uint64_t id_;
};

// One HTTP connection: requests in turn, answered in order, kept alive.
template <class Stream>
class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(ServerCore& server, Stream&& stream, std::uint64_t id)
        : server_(server), stream_(std::move(stream)), timer_(server.io), id_(id) {}

    // A TLS handshake must finish within 30 seconds. The timeout is then removed so idle
    // keep-alive connections are not cut by it.
    void start() {
        if constexpr (IS_TLS<Stream>) {
            auto self = this->shared_from_this();
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
            stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec) return;
                beast::get_lowest_layer(self->stream_).expires_never();
                self->read_header();
            });
        } else {
            read_header();
        }
    }

    void cut() override {
        // After an upgrade the stream has moved into the PushSocket, which is cut separately.
        if (upgraded_) return;
        timer_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

private:
    void read_header() {
        // Creates a fresh parser for each request, since one parser handles one message. The body
        // limit is set before any read.
        parser_.emplace();
        parser_->body_limit(MAX_BODY);
        auto self = this->shared_from_this();
        http::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->end(ec);
            const auto& request = self->parser_->get();
            if (beast::iequals(request[http::field::expect], "100-continue")) {
                // The client waits for leave to send its body.
                auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
                http::async_write(self->stream_, *go_on, [self, go_on](beast::error_code ec2, std::size_t) {
                    if (ec2) return;
                    self->read_body();
                });
                return;
            }
            self->read_body();
        });
    }

    void read_body() {
        auto self = this->shared_from_this();
        http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
            if (ec) return self->end(ec);
            self->on_request(self->parser_->release());
        });
    }

    void on_request(http::request<http::string_body> request) {
        // After stop the request is dropped with no answer.
        if (server_.stopped) return;
        HttpRequest plain = to_plain(request, id_, IS_TLS<Stream>);
        if (websocket::is_upgrade(request)) {
            // A refusal from the platform is sent as an ordinary response with keep-alive off, so
            // the connection closes after it.
            if (auto refusal = server_.platform.check_push_upgrade(plain)) {
                return respond(std::move(*refusal), false, request.version());
            }
            // Set before the move so cut() no longer touches the moved-from stream.
            upgraded_ = true;
            // The push socket keeps this session's id. Nothing calls read_header for this session
            // again.
            auto push = std::make_shared<PushSocket<Stream>>(server_, std::move(stream_), id_);
            server_.keep(push);
            push->accept(std::move(request), std::move(plain));
            return;
        }
        // Keep-alive follows the request: HTTP/1.1 without 'Connection: close' stays open for the
        // next request.
        respond(server_.platform.handle(plain), request.keep_alive(), request.version());
    }

    void respond(HttpResponse answer, bool keep_alive, unsigned version) {
        // A response marked never_answer leaves the client waiting, and the connection stays open
        // until the client closes it.
        if (answer.never_answer) return hang();
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), version);
        response->set(http::field::server, "quorvane-sim");
        for (const auto& [name, value] : answer.headers) response->insert(name, value);
        response->body() = std::move(answer.body);
        response->keep_alive(keep_alive);
        // Sets Content-Length from the body size.
        response->prepare_payload();
        auto self = this->shared_from_this();
        // A positive delay holds the response on the session's single timer. A cancelled or failed
        // wait writes nothing.
        if (answer.delay.count() > 0) {
            timer_.expires_after(answer.delay);
            timer_.async_wait([self, response](beast::error_code ec) {
                if (ec) return;
                self->write(response);
            });
        } else {
            write(response);
        }
    }

    void write(const std::shared_ptr<http::response<http::string_body>>& response) {
        auto self = this->shared_from_this();
        http::async_write(stream_, *response, [self, response](beast::error_code ec, std::size_t) {
            if (ec) return;
            // need_eof is true when keep-alive is off, so the session shuts down instead of
            // reading another request.
            if (response->need_eof()) return self->end(http::error::end_of_stream);
            self->read_header();
        });
    }

    // Keeps the connection open without answering: waits for the client to
    // go away, discarding anything more it sends.
    void hang() {
        auto self = this->shared_from_this();
        // Reads up to 4096 bytes into prepared space without committing them, and clear() discards
        // them.
        stream_.async_read_some(buffer_.prepare(4096), [self](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->buffer_.clear();
            self->hang();
        });
    }

    void end(beast::error_code ec) {
        if (ec != http::error::end_of_stream) return;  // the socket is gone anyway
        // Only a graceful end of stream gets a shutdown. TLS sends close_notify within 5 seconds,
        // and plain TCP half-closes its sending side.
        if constexpr (IS_TLS<Stream>) {
            auto self = this->shared_from_this();
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
            stream_.async_shutdown([self](beast::error_code) {});
        } else {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    ServerCore& server_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    net::steady_timer timer_;
    std::uint64_t id_;
    bool upgraded_ = false;
};

void ServerCore::accept() {
    // Re-arms after every accept, successful or not, until stop closes the acceptor.
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopped || !acceptor.is_open()) return;
        if (!ec) {
            // Disables Nagle's algorithm so small responses and frames go out at once.
            socket.set_option(tcp::no_delay(true), ec);
            // Ids follow accept order, and the first connection gets 1.
            const std::uint64_t id = next_connection++;
            if (tls) {
                auto session = std::make_shared<HttpSession<TlsStream>>(*this, TlsStream(std::move(socket), *tls), id);
                keep(session);
                session->start();
            } else {
                auto session = std::make_shared<HttpSession<PlainStream>>(*this, PlainStream(std::move(socket)), id);
                keep(session);
                session->start();
            }
        }
        accept();
    });
}

}  // namespace

// Adds nothing to ServerCore. It lets the header hide ServerCore behind a forward-declared type.
struct DxtradeServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

DxtradeServer::DxtradeServer(net::io_context& io, DxtradePlatform& platform)
    : impl_(std::make_unique<Impl>(io, platform)) {}

DxtradeServer::~DxtradeServer() = default;

Status DxtradeServer::listen(std::uint16_t port, const std::string& cert_file, const std::string& key_file) {
    beast::error_code ec;
    // TLS is chosen when either file is named, and then both are required. Two empty names give
    // plain HTTP.
    if (!cert_file.empty() || !key_file.empty()) {
        if (cert_file.empty() || key_file.empty()) return Status::invalid("TLS needs both a certificate and a key");
        impl_->tls.emplace(ssl::context::tls_server);
        // Leaves only TLS 1.2 and later by disabling SSLv2, SSLv3, TLS 1.0 and TLS 1.1.
        impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                                ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        impl_->tls->use_certificate_chain_file(cert_file, ec);
        if (ec) return Status::invalid("Cannot load certificate " + cert_file + ": " + ec.message());
        impl_->tls->use_private_key_file(key_file, ssl::context::pem, ec);
        if (ec) return Status::invalid("Cannot load key " + key_file + ": " + ec.message());
    }
    // Binds to loopback only, so the server is reachable only from the same host.
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the previous one succeeded. The first error is reported with the
    // address and port.
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return Status::unavailable("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    // Reads back the bound port, so a requested port of 0 yields the port the system chose.
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    return Status::ok();
}

std::uint16_t DxtradeServer::port() const { return impl_->port; }

bool DxtradeServer::tls() const { return impl_->tls.has_value(); }

// After 3 accepts next_connection holds 4, so this returns 3.
std::uint64_t DxtradeServer::connections_accepted() const { return impl_->next_connection - 1; }

// Sets stopped first so callbacks from cut connections do not reach the platform. It then closes
// the acceptor and cuts every connection still alive.
void DxtradeServer::stop() {
    impl_->stopped = true;
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto& weak : impl_->live)
        if (auto connection = weak.lock()) connection->cut();
    impl_->live.clear();
}

}  // namespace quorvane::sim
