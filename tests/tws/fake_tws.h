// Test helpers for the TWS client: frames built by hand (independently of
// the client's encoder), and a scripted fake TWS on a loopback listener that
// writes hand-made frames and reads what the client sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ibkr/tws/client.h"

namespace quorvane::tws::testing_support {

// Turns the library's debug lines on for the whole test program (before any
// module reads the switch), so tests can look at them.
inline const bool DEBUG_SWITCHED_ON = (setenv("QUORVANE_DEBUG", "1", 1), true);

using Fields = std::vector<std::string>;

inline const std::string MAXINT = "2147483647";
inline const std::string MAXDBL = "1.7976931348623157E308";

// Generous: only reached when something is broken.
inline constexpr std::chrono::seconds PATIENCE{10};

// Every field followed by a NUL, the whole prefixed by its 4-byte big-endian
// length.
inline std::string frame_of(const Fields& fields) {
    std::string payload;
    for (const auto& f : fields) {
        payload += f;
        payload.push_back('\0');
    }
    const auto n = static_cast<uint32_t>(payload.size());
    std::string out;
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    return out + payload;
}

// The payload of a frame built by frame_of.
inline std::string payload_of(const Fields& fields) { return frame_of(fields).substr(4); }

// Splits a frame (length prefix included) back into fields, checking the
// length and the final NUL.
inline std::optional<Fields> fields_of_frame(std::string_view frame) {
    if (frame.size() < 4) return std::nullopt;
    const uint32_t n = (static_cast<uint32_t>(static_cast<unsigned char>(frame[0])) << 24) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(frame[1])) << 16) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(frame[2])) << 8) |
                       static_cast<uint32_t>(static_cast<unsigned char>(frame[3]));
    std::string_view payload = frame.substr(4);
    if (payload.size() != n || payload.empty() || payload.back() != '\0') return std::nullopt;
    Fields fields;
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t end = payload.find('\0', start);
        fields.emplace_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

inline std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// A listener on 127.0.0.1 that plays TWS for one client connection at a
// time. Every read waits at most PATIENCE, so a broken client fails the test
// instead of hanging it.
class FakeTws {
public:
    FakeTws() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~FakeTws() {
        close_connection();
        if (listener_ >= 0) ::close(listener_);
    }
    FakeTws(const FakeTws&) = delete;
    FakeTws& operator=(const FakeTws&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t port() const { return port_; }

    bool accept() {
        if (!wait_readable(listener_)) return false;
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }

    // Exactly n bytes from the client, or fewer when it closed or went quiet.
    std::string read_bytes(std::size_t n) {
        std::string out;
        char buffer[4096];
        while (out.size() < n && wait_readable(peer_)) {
            const std::size_t want = std::min(sizeof buffer, n - out.size());
            const ssize_t got = ::recv(peer_, buffer, want, 0);
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    // The 17 handshake bytes.
    std::string read_handshake() { return read_bytes(17); }

    // One whole frame from the client (length prefix included), or empty.
    std::string read_frame() {
        std::string header = read_bytes(4);
        if (header.size() < 4) return {};
        const uint32_t n = (static_cast<uint32_t>(static_cast<unsigned char>(header[0])) << 24) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(header[1])) << 16) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(header[2])) << 8) |
                           static_cast<uint32_t>(static_cast<unsigned char>(header[3]));
        return header + read_bytes(n);
    }

    // One message from the client as fields; empty when none came.
    Fields read_message() {
        const auto fields = fields_of_frame(read_frame());
        return fields ? *fields : Fields{};
    }

    void send_raw(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void send(const Fields& fields) { send_raw(frame_of(fields)); }

    void close_connection() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }

    // Accepts, checks nothing, answers `version`, reads START_API, then
    // sends the next valid id and the managed accounts.
    void serve_handshake(int version = 193, int next_id = 1, const std::string& accounts = "DU111,DU222,U333") {
        if (!accept()) return;
        read_handshake();
        send({std::to_string(version), "20240102 09:30:00 EST"});
        start_api_ = read_message();
        send({"9", "1", std::to_string(next_id)});
        send({"15", "1", accounts});
    }

    // What START_API carried in the last serve_handshake().
    const Fields& start_api() const { return start_api_; }

private:
    static bool wait_readable(int fd) {
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(PATIENCE).count())) > 0;
    }

    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
    Fields start_api_;
};

inline ConnectOptions options_for(const FakeTws& tws, int client_id = 7) {
    ConnectOptions options;
    options.address = tws.address();
    options.client_id = client_id;
    return options;
}

// A client connected to `tws`, which answers the handshake with `version`.
inline std::unique_ptr<TwsClient> connect_to(FakeTws& tws, const ConnectOptions& options, int version = 193,
                                             int next_id = 1) {
    std::thread peer([&] { tws.serve_handshake(version, next_id); });
    auto result = TwsClient::connect(options);
    peer.join();
    if (!result) {
        ADD_FAILURE() << "connect failed: " << result.error().to_string();
        return nullptr;
    }
    return std::move(result).value();
}

// The next item of a subscription, waiting at most PATIENCE; a test failure
// (and a default item) when something else came.
template <typename T>
T next_item(Subscription<T>& subscription) {
    auto next = subscription.next_for(PATIENCE);
    if (!next.has_item()) {
        ADD_FAILURE() << "expected an item, got "
                      << (next.is_failed() ? "failure: " + next.error().to_string()
                                           : next.is_ended() ? std::string("the end") : std::string("nothing"));
        return T{};
    }
    return std::move(next.item());
}

// Waits until `condition` holds, checking often; false after PATIENCE.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quorvane::tws::testing_support
