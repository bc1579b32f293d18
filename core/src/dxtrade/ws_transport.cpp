// The push channel's WebSocket on Boost.Beast (the only file of the
// connector that includes it).
//
// Reads with a time-out that keeps the stream: Beast marks a websocket
// stream failed after any failed operation (a socket-level time-out
// included), so a read is started asynchronously and the io_context is run
// from the calling thread until the read completes or the time is up. When
// the time is up the read stays pending and the next read() carries on
// with it; no byte is lost. Writes and the close go through the same
// io_context on the same thread.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "dxtrade/ws_transport.h"

#include "quorvane/blocking_guard.h"
#include "tcp_keepalive.h"

namespace quorvane::dxtrade {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Largest message accepted. The platform's biggest push messages (the
// first order, position and instrument lists of a busy account) are a few
// MiB; 16 MiB leaves room for several times that while a broken or hostile
// server cannot make the reader hold more (each message is also parsed
// into a JSON tree, bounded by MAX_JSON_ELEMENTS). A longer message fails
// the read and so ends the channel.
constexpr std::size_t MAX_MESSAGE_BYTES = 16u * 1024u * 1024u;
// How long close() waits for the server's answer to the close frame.
constexpr auto CLOSE_WAIT = std::chrono::seconds(2);
// How long a write may take before the connection is given up.
constexpr auto WRITE_WAIT = std::chrono::seconds(30);

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Runs io until `done` holds or the deadline passes; true when done.
bool run_until(net::io_context& io, const bool& done, Clock::time_point deadline) {
    int idle = 0;
    while (!done) {
        if (io.stopped()) io.restart();
        if (io.run_one_until(deadline) > 0) {
            idle = 0;
            continue;
        }
        // Nothing ran: the time is up, or nothing is waiting that could ever set `done`.
        if (Clock::now() >= deadline || ++idle > 1) return done;
    }
    return true;
}

// One WebSocket connection and the io_context that drives it.
template <typename Ws>
class BeastSocket final : public WsSocket {
public:
    BeastSocket() = default;
    ~BeastSocket() override { shut_down(); }

    net::io_context io;
    std::unique_ptr<ssl::context> tls;  // TLS connections only; outlives the stream
    std::optional<Ws> ws;

    // Written by the control callback, which runs inside this socket's reads.
    Clock::time_point last_control{};

    void set_read_timeout(std::chrono::milliseconds timeout) override { read_timeout_ = timeout; }
    Clock::time_point last_control_frame() const override { return last_control; }

    // Nothing Beast throws gets past these three: a failure is a failed read,
    // a write error, or (for the close) nothing.
    WsRead read_before(Clock::time_point deadline) override {
        may_block("push channel read");
        try {
            return read_or_throw(deadline);
        } catch (const std::exception& e) {
            broken_ = true;
            broken_text_ = e.what();
            return {WsReadKind::Failed, broken_text_};
        }
    }

    Status write_text(std::string_view text) override {
        may_block("push channel write");
        try {
            return write_or_throw(text);
        } catch (const std::exception& e) {
            broken_ = true;
            broken_text_ = e.what();
            return Error::websocket(broken_text_);
        }
    }

    void close() override {
        try {
            close_or_throw();
        } catch (const std::exception&) {
            broken_ = true;
        }
    }

private:
    WsRead read_or_throw(Clock::time_point deadline) {
        if (peer_closed_) return {WsReadKind::Closed, {}};
        if (broken_) return {WsReadKind::Failed, broken_text_};
        if (!read_pending_) {
            buffer_.clear();
            read_done_ = false;
            read_pending_ = true;
            ws->async_read(buffer_, [this](error_code ec, std::size_t) {
                read_ec_ = ec;
                read_done_ = true;
            });
        }
        if (!run_until(io, read_done_, std::min(deadline, Clock::now() + read_timeout_))) {
            return {WsReadKind::TimedOut, {}};
        }
        read_pending_ = false;
        // A close frame, or the server (or something on the way) ending the
        // TCP stream without one: either way the platform's side is gone.
        if (read_ec_ == websocket::error::closed || read_ec_ == net::error::eof) {
            broken_ = true;
            peer_closed_ = true;
            broken_text_ = "the connection is closed";
            return {WsReadKind::Closed, {}};
        }
        if (read_ec_) {
            broken_ = true;
            broken_text_ = read_ec_.message();
            return {WsReadKind::Failed, broken_text_};
        }
        WsRead result;
        result.kind = ws->got_text() ? WsReadKind::Text : WsReadKind::Binary;
        result.text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        return result;
    }

    Status write_or_throw(std::string_view text) {
        if (broken_ || closed_) return Error::websocket(broken_ ? broken_text_ : "the connection is closed");
        outgoing_.assign(text);
        write_done_ = false;
        ws->text(true);
        ws->async_write(net::buffer(outgoing_), [this](error_code ec, std::size_t) {
            write_ec_ = ec;
            write_done_ = true;
        });
        if (!run_until(io, write_done_, Clock::now() + WRITE_WAIT)) {
            shut_down();
            return Error::websocket("writing the message timed out");
        }
        if (write_ec_) return Error::websocket(write_ec_.message());
        return {};
    }

    void close_or_throw() {
        if (closed_) return;
        closed_ = true;
        if (!broken_) {
            close_done_ = false;
            ws->async_close(websocket::close_reason{}, [this](error_code) { close_done_ = true; });
            run_until(io, close_done_, Clock::now() + CLOSE_WAIT);
        }
        shut_down();
    }

    // Ends the TCP connection and lets every pending handler finish, so none
    // runs after this object is gone.
    void shut_down() {
        broken_ = true;
        if (broken_text_.empty()) broken_text_ = "the connection is closed";
        if (!ws) return;
        try {
            error_code ignored;
            beast::get_lowest_layer(*ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(*ws).socket().close(ignored);
            io.restart();
            io.run_for(std::chrono::seconds(1));
        } catch (...) {
            // Nothing more can be done for a connection that is going away.
        }
    }

    std::chrono::milliseconds read_timeout_{15000};
    beast::flat_buffer buffer_;
    bool read_pending_ = false;
    bool read_done_ = false;
    error_code read_ec_;
    std::string outgoing_;
    bool write_done_ = false;
    error_code write_ec_;
    bool close_done_ = false;
    bool closed_ = false;
    bool broken_ = false;
    bool peer_closed_ = false;  // later reads say Closed again
    std::string broken_text_;
};

bool is_ip_literal(const std::string& host) {
    error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

// The authority of a ws URL as a Host header writes it.
std::string authority_of(const WsAddress& address) {
    std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    bool default_port = address.port == (address.tls ? "443" : "80");
    return default_port ? host : host + ":" + address.port;
}

// Where a redirection points, as a ws URL: absolute (ws, wss, http, https)
// or a path on the same server.
std::optional<std::string> redirect_url(const WsAddress& from, std::string_view location) {
    auto starts = [&](std::string_view prefix) {
        return location.size() >= prefix.size() && same_name(location.substr(0, prefix.size()), prefix);
    };
    if (starts("ws://") || starts("wss://")) return std::string(location);
    if (starts("https://")) return "wss://" + std::string(location.substr(8));
    if (starts("http://")) return "ws://" + std::string(location.substr(7));
    if (!location.empty() && location.front() == '/') {
        return std::string(from.tls ? "wss://" : "ws://") + authority_of(from) + std::string(location);
    }
    return std::nullopt;
}

struct Attempt {
    std::unique_ptr<WsSocket> socket;
    std::optional<std::string> redirect;  // follow this URL instead
    std::optional<Error> error;
};

Attempt failed(std::string text) {
    Attempt attempt;
    attempt.error = Error::websocket(std::move(text));
    return attempt;
}

// The TLS context: the system's trust store, plus the authority file or
// directory named, and peer verification on.
std::optional<std::string> configure_tls(ssl::context& context, const TlsTrust& trust) {
    error_code ec;
    context.set_default_verify_paths(ec);
    if (!trust.ca_file.empty()) {
        context.load_verify_file(trust.ca_file, ec);
        if (ec) return fmt::format("cannot load the certificate authorities in {}: {}", trust.ca_file, ec.message());
    }
    if (!trust.ca_dir.empty()) {
        context.add_verify_path(trust.ca_dir, ec);
        if (ec) return fmt::format("cannot use the certificate directory {}: {}", trust.ca_dir, ec.message());
    }
    context.set_verify_mode(ssl::verify_peer);
    return std::nullopt;
}

// Why the TLS handshake failed, naming the certificate check when that was it.
std::string tls_failure(SSL* handle, const error_code& ec) {
    long verdict = SSL_get_verify_result(handle);
    if (verdict != X509_V_OK) {
        return fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verdict));
    }
    return ec.message();
}

template <typename Ws>
Attempt attempt_open(const WsAddress& address, const HeaderList& headers, const TlsTrust& trust,
                     std::chrono::milliseconds open_timeout) {
    // What the handlers below write to is declared before the socket: a
    // failed attempt destroys the socket first, and its shut-down runs the
    // handlers still pending.
    error_code ec;
    bool done = false;
    tcp::resolver::results_type endpoints;
    websocket::response_type answer;
    auto socket = std::make_unique<BeastSocket<Ws>>();
    net::io_context& io = socket->io;
    const auto deadline = Clock::now() + open_timeout;
    const std::string where = address.host + ":" + address.port;

    if constexpr (std::is_same_v<Ws, TlsWs>) {
        socket->tls = std::make_unique<ssl::context>(ssl::context::tls_client);
        if (auto problem = configure_tls(*socket->tls, trust)) return failed(*problem);
        socket->ws.emplace(io, *socket->tls);
    } else {
        socket->ws.emplace(io);
    }
    Ws& ws = *socket->ws;

    // Resolve, then try the addresses in order.
    tcp::resolver resolver(io);
    resolver.async_resolve(address.host, address.port, [&](error_code e, tcp::resolver::results_type r) {
        ec = e;
        endpoints = std::move(r);
        done = true;
    });
    if (!run_until(io, done, deadline)) {
        resolver.cancel();
        return failed(fmt::format("resolving {} timed out", address.host));
    }
    if (ec) return failed(fmt::format("cannot resolve {}: {}", address.host, ec.message()));

    done = false;
    beast::get_lowest_layer(ws).async_connect(endpoints, [&](error_code e, const tcp::endpoint&) {
        ec = e;
        done = true;
    });
    if (!run_until(io, done, deadline)) return failed(fmt::format("connecting to {} timed out", where));
    if (ec) return failed(fmt::format("cannot connect to {}: {}", where, ec.message()));
    // The channel is quiet between quotes: probes notice a peer that vanished.
    (void)enable_tcp_keepalive(beast::get_lowest_layer(ws).socket().native_handle());

    if constexpr (std::is_same_v<Ws, TlsWs>) {
        SSL* handle = ws.next_layer().native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        if (is_ip_literal(address.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, address.host.c_str());
        } else {
            SSL_set_tlsext_host_name(handle, address.host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, address.host.c_str(), 0);
        }
        done = false;
        ws.next_layer().async_handshake(ssl::stream_base::client, [&](error_code e) {
            ec = e;
            done = true;
        });
        if (!run_until(io, done, deadline)) return failed(fmt::format("TLS handshake with {} timed out", where));
        if (ec) return failed(fmt::format("TLS handshake with {} failed: {}", where, tls_failure(handle, ec)));
    }

    // The upgrade request: Beast writes its own fields first; they are all
    // taken out and the caller's list goes in, in its order, keeping the
    // key Beast checks the answer against.
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        std::string key(request[http::field::sec_websocket_key]);
        for (auto field : {http::field::host, http::field::upgrade, http::field::connection,
                           http::field::sec_websocket_key, http::field::sec_websocket_version,
                           http::field::user_agent}) {
            request.erase(field);
        }
        for (const auto& [name, value] : headers) {
            request.insert(name, same_name(name, "Sec-WebSocket-Key") ? key : value);
        }
    }));
    ws.read_message_max(MAX_MESSAGE_BYTES);

    std::string host_header = authority_of(address);
    for (const auto& [name, value] : headers) {
        if (same_name(name, "Host")) host_header = value;
    }
    done = false;
    ws.async_handshake(answer, host_header, address.target, [&](error_code e) {
        ec = e;
        done = true;
    });
    if (!run_until(io, done, deadline)) return failed(fmt::format("the WebSocket upgrade at {} timed out", where));
    if (ec == websocket::error::upgrade_declined) {
        unsigned status = answer.result_int();
        auto location = answer.find(http::field::location);
        if (status >= 300 && status <= 399) {
            if (location == answer.end()) return failed(fmt::format("redirect ({}) without a Location", status));
            auto next = redirect_url(address, location->value());
            if (!next) return failed(fmt::format("cannot follow the redirect to {}", std::string(location->value())));
            Attempt attempt;
            attempt.redirect = *next;
            return attempt;
        }
        return failed(fmt::format("HTTP error: {} {}", status, std::string(answer.reason())));
    }
    if (ec) return failed(fmt::format("WebSocket upgrade at {} failed: {}", where, ec.message()));

    beast::get_lowest_layer(ws).expires_never();
    ws.control_callback([raw = socket.get()](websocket::frame_type, beast::string_view) {
        raw->last_control = Clock::now();
    });
    Attempt attempt;
    attempt.socket = std::move(socket);
    return attempt;
}

}  // namespace

Result<std::unique_ptr<WsSocket>> open_ws_socket(const WsOpenRequest& request) {
    may_block("push channel connect");
    std::string url = request.url;
    HeaderList headers = request.headers;
    auto first = parse_ws_url(url);
    if (!first.ok()) return first.take_error();

    for (int redirects = 0;; ++redirects) {
        auto address = parse_ws_url(url);
        if (!address.ok()) return address.take_error();
        Attempt attempt;
        try {
            attempt = address->tls ? attempt_open<TlsWs>(*address, headers, request.trust, request.open_timeout)
                                    : attempt_open<PlainWs>(*address, headers, request.trust, request.open_timeout);
        } catch (const std::exception& e) {
            return Error::websocket(e.what());
        }
        if (attempt.error) return std::move(*attempt.error);
        if (attempt.socket) return std::move(attempt.socket);
        if (redirects >= request.max_redirects) return Error::websocket("too many redirects");
        auto next = parse_ws_url(*attempt.redirect);
        if (!next.ok()) return next.take_error();
        // Once encrypted, always encrypted: the cookie and every pushed
        // message would travel in clear text otherwise.
        if (!ws_redirect_allowed(*address, *next)) {
            return Error::websocket(fmt::format("redirect to {} refused: it leaves wss", *attempt.redirect));
        }
        url = *attempt.redirect;
        // The caller's headers again, with the Host of the new server; the
        // session cookie goes only to the scheme, host and port it was
        // meant for.
        const bool cookie_allowed = ws_same_origin(*next, *first);
        const std::string authority = authority_of(*next);
        HeaderList followed;
        for (const auto& header : request.headers) {
            if (same_name(header.first, "Host")) {
                followed.emplace_back(header.first, authority);
            } else if (same_name(header.first, "Cookie") && !cookie_allowed) {
                continue;
            } else {
                followed.push_back(header);
            }
        }
        headers = std::move(followed);
    }
}

}  // namespace quorvane::dxtrade
