// parse_ws_url (declared in ws_transport.h): plain text work, kept out of
// the Beast file.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "dxtrade/ws_transport.h"

namespace quorvane::dxtrade {
namespace {

// Case folding goes through unsigned char, so bytes above 127 never reach tolower as negative
// values.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

// Splits a ws or wss URL into the TLS flag, host, port and request target, filling in the scheme's
// default port.
Result<WsAddress> parse_ws_url(std::string_view url) {
    WsAddress address;
    std::string_view rest;
    if (starts_with_nocase(url, "wss://")) {
        address.tls = true;
        rest = url.substr(6);
    } else if (starts_with_nocase(url, "ws://")) {
        rest = url.substr(5);
    } else {
        // The error names the text before the first colon, or the whole URL when it has none.
        return Error::websocket("URL scheme not supported: " + std::string(url.substr(0, url.find(':'))));
    }
    // The authority ends at the first /, ? or #; with none, the whole rest is authority and the
    // tail is empty.
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User information is dropped up to the last @: "user:pw@host:9" leaves "host:9".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 literal keeps its colons: "[::1]:8080" gives host "::1" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return Error::websocket("invalid IPv6 address in URL");
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return Error::websocket("invalid authority in URL");
            port = after.substr(1);
        }
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return Error::websocket("empty host in URL");
    if (port.empty()) {
        address.port = address.tls ? "443" : "80";
    } else {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars accepts only plain digits, so a sign or trailing text fails, as do 0 and
        // values above 65535.
        if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
            return Error::websocket("invalid port in URL");
        }
        address.port = std::string(port);
    }
    address.host = std::string(host);

    // The fragment is dropped and the query kept, and a missing leading slash is added: "?a=1"
    // becomes "/?a=1", and an empty tail becomes "/".
    std::string_view target = tail.substr(0, tail.find('#'));
    if (target.empty() || target.front() != '/') {
        address.target = "/" + std::string(target);
    } else {
        address.target = std::string(target);
    }
    return address;
}

bool ws_same_origin(const WsAddress& a, const WsAddress& b) {
    auto same_host = [](std::string_view x, std::string_view y) {
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
                   return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
               });
    };
    // Hosts compare case-insensitively, ports as text.
    return a.tls == b.tls && same_host(a.host, b.host) && a.port == b.port;
}

// Only a step from wss down to ws is refused.
bool ws_redirect_allowed(const WsAddress& from, const WsAddress& to) { return !from.tls || to.tls; }

}  // namespace quorvane::dxtrade
