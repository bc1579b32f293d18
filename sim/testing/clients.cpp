// The test clients' transport (Beast): HTTP/1.1 with keep-alive and the
// WebSocket client, both over TLS when the base URL says https.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <zlib.h>

#include <cctype>
#include <variant>

#include "quorvane_sim/testing/http_client.h"
#include "quorvane_sim/testing/push_client.h"

namespace quorvane::sim::testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// The parts of a base URL that are needed to connect; any path is dropped.
struct Url {
    bool tls = false;
    std::string host;
    std::string port;
};

Url parse_base(const std::string& base) {
    Url url;
    std::string rest = base;
    if (rest.rfind("https://", 0) == 0) {
        url.tls = true;
        rest = rest.substr(8);
    } else if (rest.rfind("http://", 0) == 0) {
        rest = rest.substr(7);
    }
    const auto slash = rest.find('/');
    if (slash != std::string::npos) rest = rest.substr(0, slash);
    const auto colon = rest.rfind(':');
    url.host = rest.substr(0, colon);
    url.port = colon == std::string::npos ? (url.tls ? "443" : "80") : rest.substr(colon + 1);
    return url;
}

// ASCII case-insensitive comparison, used for header names.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Strips leading and trailing whitespace, for cookie names and values.
std::string trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Uses the given CA file, or the system's default paths when it is empty, and turns peer
// verification on. On failure, error is filled and nullopt is returned.
std::optional<ssl::context> client_context(const std::string& ca_file, std::string& error) {
    ssl::context context(ssl::context::tls_client);
    beast::error_code ec;
    if (!ca_file.empty()) context.load_verify_file(ca_file, ec);
    else context.set_default_verify_paths(ec);
    if (ec) {
        error = "Cannot load CA " + ca_file + ": " + ec.message();
        return std::nullopt;
    }
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

// Runs the io_context until `done` or the deadline; false on time-out.
bool run_until(net::io_context& io, const bool& done, std::chrono::steady_clock::time_point deadline) {
    // A context that ran out of work is stopped and would run nothing more, hence the restart.
    // run_one_until returns 0 when nothing ran before the deadline. Past the deadline the current
    // value of done is returned, so the result is false on a time-out.
    while (!done) {
        if (io.stopped()) io.restart();
        if (io.run_one_until(deadline) == 0 && std::chrono::steady_clock::now() >= deadline) return done;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- HTTP

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
    // Returns the first header with the name, compared case-insensitively.
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return std::nullopt;
}

// Returns every value in arrival order, for repeated headers such as Set-Cookie.
std::vector<std::string> HttpAnswer::headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) out.push_back(v);
    return out;
}

// While connected, exactly one of plain and secure is set. buffer keeps bytes read past a response
// across keep-alive requests and is emptied by drop. opened counts successful TCP connects.
struct TestHttpClient::Impl {
    Url url;
    std::string ca_file;
    net::io_context io;
    std::optional<ssl::context> context;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;
    int opened = 0;

    // The TCP layer, where timeouts and connects are set in both modes.
    beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
    bool is_open() { return (plain || secure) && lowest().socket().is_open(); }

    // Closes the connection by destroying the stream, and drops leftover bytes so they cannot leak
    // into the next response.
    void drop() {
        plain.reset();
        secure.reset();
        buffer.consume(buffer.size());
    }

    // The TLS context is built on first use and then reused. The host is parsed as an IP address,
    // not resolved. The stream's expiry makes the connect fail at the deadline, and run_until
    // waits one second longer so that failure is seen. Returns an empty string on success,
    // otherwise the error.
    std::string open(std::chrono::steady_clock::time_point deadline) {
        drop();
        std::string error;
        if (url.tls && !context) {
            context = client_context(ca_file, error);
            if (!context) return error;
        }
        tcp::endpoint endpoint(net::ip::make_address(url.host), static_cast<unsigned short>(std::stoi(url.port)));
        if (url.tls) secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io, *context);
        else plain = std::make_unique<beast::tcp_stream>(io);
        bool done = false;
        beast::error_code ec;
        lowest().expires_at(deadline);
        lowest().async_connect(endpoint, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        run_until(io, done, deadline + std::chrono::seconds(1));
        if (ec) return "connect: " + ec.message();
        // Counted after the TCP connect, even if the TLS handshake then fails.
        ++opened;
        if (url.tls) {
            // The server certificate must name url.host.
            secure->set_verify_callback(ssl::host_name_verification(url.host));
            done = false;
            secure->async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
                ec = e;
                done = true;
            });
            run_until(io, done, deadline + std::chrono::seconds(1));
            if (ec) return "TLS handshake: " + ec.message();
        }
        return {};
    }

    // Calls f with whichever stream is open; plain is used when there is no TLS stream.
    template <class F>
    void on_stream(F&& f) {
        if (secure) f(*secure);
        else f(*plain);
    }
};

// No connection is made until the first request.
TestHttpClient::TestHttpClient(std::string base_url, std::string ca_file) : impl_(std::make_unique<Impl>()) {
    impl_->url = parse_base(base_url);
    impl_->ca_file = std::move(ca_file);
}

TestHttpClient::~TestHttpClient() = default;

int TestHttpClient::connections_opened() const { return impl_->opened; }

// Example: cookies a=1 and b=2 give "a=1; b=2".
std::string TestHttpClient::cookie_header() const {
    std::string out;
    for (const auto& [name, value] : cookies_) {
        if (!out.empty()) out += "; ";
        out += name + "=" + value;
    }
    return out;
}

HttpAnswer TestHttpClient::request(const std::string& method, const std::string& target, const Fields& headers,
                                   const std::string& body, std::chrono::milliseconds timeout) {
    Impl& c = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, c.url.host + ":" + c.url.port);
    bool has_cookie = false;
    for (const auto& [name, value] : headers) {
        request.insert(name, value);
        has_cookie = has_cookie || same_name(name, "Cookie");
    }
    // Stored cookies are sent only when the caller passed no Cookie header of its own.
    if (!has_cookie && !cookies_.empty()) request.insert("Cookie", cookie_header());
    request.body() = body;
    // Sets Content-Length from the body.
    request.prepare_payload();

    HttpAnswer answer;
    // A kept-alive connection may have been closed by the server meanwhile:
    // one fresh attempt on a new connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = c.is_open();
        if (!reused) {
            answer.error = c.open(deadline);
            if (!answer.error.empty()) return answer;
        }
        beast::error_code ec;
        bool done = false;
        // Both attempts share one deadline that also covers connecting, so the retry gets only the
        // time that is left.
        c.lowest().expires_at(deadline);
        c.on_stream([&](auto& stream) {
            http::async_write(stream, request, [&](beast::error_code e, std::size_t) {
                ec = e;
                done = true;
            });
        });
        run_until(c.io, done, deadline + std::chrono::seconds(1));
        // A fresh parser per attempt; bodies up to 64 MiB.
        http::response_parser<http::string_body> parser;
        parser.body_limit(64u << 20);
        if (!ec) {
            done = false;
            c.on_stream([&](auto& stream) {
                http::async_read(stream, c.buffer, parser, [&](beast::error_code e, std::size_t) {
                    ec = e;
                    done = true;
                });
            });
            run_until(c.io, done, deadline + std::chrono::seconds(1));
        }
        if (ec) {
            c.drop();
            answer.error = ec.message();
            // A retry happens only when a reused connection failed for a reason other than a
            // time-out. The failed connection was dropped, so the second attempt opens a new one,
            // and a failure there is returned.
            if (reused && ec != beast::error::timeout) continue;
            return answer;
        }
        const auto& response = parser.get();
        answer.error.clear();
        answer.status = static_cast<int>(response.result_int());
        for (const auto& field : response)
            answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        answer.body = response.body();
        // When the server will not keep the connection, it is dropped so the next request opens a
        // new one.
        if (!response.keep_alive()) c.drop();
        break;
    }

    // Keeps the name=value part before the first ';' and ignores attributes. A later cookie of the
    // same name overwrites an earlier one, and pairs without '=' are skipped. Error answers return
    // earlier and store nothing.
    for (const std::string& set_cookie : answer.headers_named("Set-Cookie")) {
        const std::string pair = set_cookie.substr(0, set_cookie.find(';'));
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        cookies_[trim(pair.substr(0, eq))] = trim(pair.substr(eq + 1));
    }
    return answer;
}

// Finds the first name="csrf", then the first content=" after it, and returns the text up to the
// next quote. Example: <meta name="csrf" content="abc"> gives "abc". Empty when any part is
// missing.
std::string scrape_csrf(const std::string& page) {
    const auto name = page.find("name=\"csrf\"");
    if (name == std::string::npos) return {};
    const auto content = page.find("content=\"", name);
    if (content == std::string::npos) return {};
    const auto start = content + 9;
    const auto end = page.find('"', start);
    return end == std::string::npos ? std::string() : page.substr(start, end - start);
}

// Window bits 15 + 16 accept only the gzip wrapper.
std::optional<std::string> gunzip(std::string_view data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    // Inflates in 16 KiB chunks, appending what each produced. A buffer error with all input used
    // means the data ended early. Only a complete stream reaches Z_STREAM_END; anything else gives
    // nullopt.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- WebSocket

struct TestPushClient::Impl {
    using Plain = websocket::stream<beast::tcp_stream>;
    using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    net::io_context io;
    std::optional<ssl::context> context;
    // Empty until connect picks the plain or the TLS stream.
    std::variant<std::monostate, std::unique_ptr<Plain>, std::unique_ptr<Secure>> ws;
    beast::flat_buffer buffer;
    // A read may outlive read_frame's time-out. reading stays set so the next call waits on that
    // same read instead of starting a second one.
    bool reading = false;
    bool read_done = false;
    beast::error_code read_error;
    bool ended = false;
    std::string reason;

    // Returns false when there is no stream yet.
    template <class F>
    bool on_stream(F&& f) {
        if (auto* p = std::get_if<std::unique_ptr<Plain>>(&ws)) {
            f(**p);
            return true;
        }
        if (auto* s = std::get_if<std::unique_ptr<Secure>>(&ws)) {
            f(**s);
            return true;
        }
        return false;
    }
};

TestPushClient::TestPushClient() : impl_(std::make_unique<Impl>()) {}

// An open client sends a close frame before it goes.
TestPushClient::~TestPushClient() {
    if (!impl_->ended) close();
}

// One 20 s deadline covers the TCP connect, TLS and the WebSocket handshake. status receives the
// HTTP status of the upgrade answer, failed or not. Only a failed WebSocket handshake marks the
// client as ended; an earlier failure returns just the error.
std::string TestPushClient::connect(const std::string& base_url, const std::string& target,
                                    const std::string& cookie_header, const std::string& ca_file, int* status) {
    Impl& c = *impl_;
    const Url url = parse_base(base_url);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (url.tls) {
        std::string error;
        c.context = client_context(ca_file, error);
        if (!c.context) return error;
        c.ws = std::make_unique<Impl::Secure>(c.io, *c.context);
    } else {
        c.ws = std::make_unique<Impl::Plain>(c.io);
    }
    tcp::endpoint endpoint(net::ip::make_address(url.host), static_cast<unsigned short>(std::stoi(url.port)));
    beast::error_code ec;
    bool done = false;
    websocket::response_type response;
    c.on_stream([&](auto& ws) {
        auto& lowest = beast::get_lowest_layer(ws);
        lowest.expires_at(deadline);
        lowest.async_connect(endpoint, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
    });
    run_until(c.io, done, deadline + std::chrono::seconds(1));
    if (ec) return "connect: " + ec.message();
    if (auto* secure = std::get_if<std::unique_ptr<Impl::Secure>>(&c.ws)) {
        (*secure)->next_layer().set_verify_callback(ssl::host_name_verification(url.host));
        done = false;
        (*secure)->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        run_until(c.io, done, deadline + std::chrono::seconds(1));
        if (ec) return "TLS handshake: " + ec.message();
    }
    done = false;
    c.on_stream([&](auto& ws) {
        // The TCP expiry is cleared so long idle reads do not time out. From here on only
        // run_until bounds the wait.
        beast::get_lowest_layer(ws).expires_never();
        // Adds the caller's Cookie header to the upgrade request.
        ws.set_option(websocket::stream_base::decorator([cookie_header](websocket::request_type& request) {
            if (!cookie_header.empty()) request.set(http::field::cookie, cookie_header);
        }));
        // Messages up to 64 MiB.
        ws.read_message_max(64u << 20);
        ws.async_handshake(response, url.host + ":" + url.port, target, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
    });
    run_until(c.io, done, deadline + std::chrono::seconds(1));
    if (status) *status = static_cast<int>(response.result_int());
    if (ec) {
        c.ended = true;
        c.reason = ec.message();
        return "handshake: " + ec.message();
    }
    return {};
}

std::optional<std::string> TestPushClient::read_frame(std::chrono::milliseconds timeout) {
    Impl& c = *impl_;
    if (c.ended) return std::nullopt;
    if (!c.reading) {
        c.reading = true;
        c.read_done = false;
        c.on_stream([&](auto& ws) {
            ws.async_read(c.buffer, [&c](beast::error_code e, std::size_t) {
                c.read_error = e;
                c.read_done = true;
            });
        });
    }
    // The time-out is counted from this call.
    run_until(c.io, c.read_done, std::chrono::steady_clock::now() + timeout);
    if (!c.read_done) return std::nullopt;  // still pending; a later call picks it up
    c.reading = false;
    if (c.read_error) {
        c.ended = true;
        // websocket::error::closed means the server sent a close frame.
        c.reason = c.read_error == websocket::error::closed ? "closed by the server" : c.read_error.message();
        return std::nullopt;
    }
    // Returns the whole message and empties the buffer for the next one.
    std::string text = beast::buffers_to_string(c.buffer.data());
    c.buffer.consume(c.buffer.size());
    return text;
}

bool TestPushClient::closed() const { return impl_->ended; }

std::string TestPushClient::close_reason() const { return impl_->reason; }

// Sends a text frame and waits up to 10 s. Returns an empty string on success, the error
// otherwise, or "closed" once the client has ended.
std::string TestPushClient::send(const std::string& text) {
    Impl& c = *impl_;
    if (c.ended) return "closed";
    beast::error_code ec;
    bool done = false;
    c.on_stream([&](auto& ws) {
        ws.text(true);
        ws.async_write(net::buffer(text), [&](beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
    });
    run_until(c.io, done, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return ec ? ec.message() : std::string();
}

// ended is set first, so later calls and the destructor do nothing. It then waits up to 5 s for
// the close handshake and ignores its result.
void TestPushClient::close() {
    Impl& c = *impl_;
    if (c.ended) return;
    c.ended = true;
    c.reason = "closed by the client";
    bool done = false;
    const bool has = c.on_stream([&](auto& ws) {
        ws.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
    });
    if (has) run_until(c.io, done, std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

}  // namespace quorvane::sim::testing
