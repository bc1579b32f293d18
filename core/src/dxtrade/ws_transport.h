// The WebSocket under the push channel: opening it (TCP, TLS with SNI and
// certificate and host-name verification, the upgrade request with the
// caller's headers in the caller's order, up to 3 redirects), reads that
// give up after a time-out without breaking the stream, text writes and the
// closing frame; TCP keep-alive on. Messages above 16 MiB fail the read.
// Boost.Beast lives in ws_transport.cpp only: nothing here
// names it, so only that one file pays its compile time.
//
// A socket belongs to one thread at a time (connect, then the streamer).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "dxtrade/header_sets.h"
#include "dxtrade/tls_trust.h"
#include "quorvane/result.h"

namespace quorvane::dxtrade {

// The parts of a "ws://" or "wss://" URL a connection needs.
struct WsAddress {
    bool tls = false;
    std::string host;    // without brackets for an IPv6 literal
    std::string port;    // "80" / "443" when the URL names none
    std::string target;  // path and query, "/" at least
};

// Fails (the reason as text) for another scheme, an empty host or a bad port.
Result<WsAddress> parse_ws_url(std::string_view url);

// Same scheme, host (any case) and port: where a session cookie may go.
bool ws_same_origin(const WsAddress& a, const WsAddress& b);

// A redirect may go from `from` to `to` unless it leaves TLS (wss to ws).
bool ws_redirect_allowed(const WsAddress& from, const WsAddress& to);

enum class WsReadKind {
    Text,      // one complete text message
    Binary,    // one complete binary message (ignored by the push channel)
    TimedOut,  // nothing complete within the read time-out; the stream is intact
    Closed,    // the server closed the connection (a close frame, or the end of the TCP stream)
    Failed,    // any other read error; the stream is unusable
};

struct WsRead {
    WsReadKind kind = WsReadKind::TimedOut;
    std::string text;  // the message (Text, Binary) or the error text (Failed)
};

class WsSocket {
public:
    virtual ~WsSocket() = default;

    // How long one read waits for a complete message.
    virtual void set_read_timeout(std::chrono::milliseconds timeout) = 0;
    // Waits at most the read time-out for the next message. A message that
    // arrives partly before a time-out is completed by a later read; nothing
    // is lost. Pings are answered on the way.
    WsRead read() { return read_before(std::chrono::steady_clock::time_point::max()); }
    // As read(), but gives up at `deadline` when that comes first.
    virtual WsRead read_before(std::chrono::steady_clock::time_point deadline) = 0;
    // When the last control frame (ping, pong, close) arrived; the clock's
    // epoch when none did. Control frames are handled inside read() and never
    // returned, yet they show that the connection is alive.
    virtual std::chrono::steady_clock::time_point last_control_frame() const { return {}; }
    // Sends one text message and waits until it is written.
    virtual Status write_text(std::string_view text) = 0;
    // Sends a close frame without a code and ends the connection; waits a
    // short while for the server's answer. Never fails; idempotent.
    virtual void close() = 0;
};

struct WsOpenRequest {
    std::string url;  // ws:// or wss://
    // The upgrade request's headers, in order, exactly as they go out. The
    // value of a "Sec-WebSocket-Key" entry is replaced by the key the
    // client generated (the server's answer is checked against it).
    HeaderList headers;
    TlsTrust trust;
    int max_redirects = 3;
    // Bounds the connection, TLS handshake and upgrade of one attempt.
    std::chrono::milliseconds open_timeout{30000};
};

// Opens the WebSocket. A redirect (3xx with Location) is followed with the
// same headers, except that "Host" names the new authority and "Cookie" is
// sent only to the scheme, host and port of request.url. A redirect from
// wss to ws is refused. Errors are WebSocket errors.
Result<std::unique_ptr<WsSocket>> open_ws_socket(const WsOpenRequest& request);

}  // namespace quorvane::dxtrade
