// A little TWS API client of the tests' own, for looking at the simulated
// TWS from outside: raw bytes over a socket, frames built from fields
// written out by hand, and frames read back into fields. It shares nothing
// with the simulator's code nor with our TWS client library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::sim::test {

using TwsFields = std::vector<std::string>;

inline const std::string TWS_MAXINT = "2147483647";
inline const std::string TWS_MAXDBL = "1.7976931348623157E308";

// Fields, each followed by a NUL, behind a 4-byte big-endian length.
inline std::string tws_frame(const TwsFields& fields) {
    std::string payload;
    for (const auto& f : fields) {
        payload += f;
        payload.push_back('\0');
    }
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    return out + payload;
}

// "API\0", then the version text with its length.
inline std::string tws_handshake(const std::string& versions = "v100..193") {
    std::string out("API\0", 4);
    const auto n = static_cast<std::uint32_t>(versions.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    return out + versions;
}

// A TCP connection to 127.0.0.1:`port`: its descriptor, or -1.
inline int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

// Writes all of `bytes` (as much as the peer takes before it goes away).
inline void send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

class TwsWireClient {
public:
    TwsWireClient() = default;
    ~TwsWireClient() { close(); }
    TwsWireClient(const TwsWireClient&) = delete;
    TwsWireClient& operator=(const TwsWireClient&) = delete;

    bool connect(std::uint16_t port) {
        fd_ = connect_loopback(port);
        return fd_ >= 0;
    }

    void send_raw(const std::string& bytes) { send_all(fd_, bytes); }
    void send(const TwsFields& fields) { send_raw(tws_frame(fields)); }

    // The next frame's fields; nothing when the connection ended or nothing
    // complete came within `wait`. `closed()` tells the two apart.
    std::optional<TwsFields> read(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (auto fields = take_frame()) return fields;
            if (closed_) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[8192];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed_ = true;
            } else {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

    // Frames until one whose message id is `id` (that one included).
    std::vector<TwsFields> read_until(const std::string& id, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        std::vector<TwsFields> out;
        while (auto fields = read(wait)) {
            out.push_back(*fields);
            if (!fields->empty() && fields->front() == id) break;
        }
        return out;
    }

    // True once the simulator closed the connection and everything sent
    // before was read; waits at most `wait` for that.
    bool wait_closed(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        while (read(wait)) {
        }
        return closed_ && buffer_.empty();
    }

    bool closed() const { return closed_; }
    // Bytes received that do not make a whole frame yet.
    const std::string& pending() const { return buffer_; }

    // The handshake and START_API, then the opening messages up to the
    // last farm notice (2158). Returns the version reply's fields.
    TwsFields start(int client_id, const std::string& versions = "v100..193") {
        send_raw(tws_handshake(versions));
        auto reply = read();
        if (!reply) return {};
        send({"71", "2", std::to_string(client_id), ""});
        while (auto fields = read()) {
            opening.push_back(*fields);
            if (fields->size() > 3 && (*fields)[0] == "4" && (*fields)[3] == "2158") break;
        }
        return *reply;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::vector<TwsFields> opening;

private:
    std::optional<TwsFields> take_frame() {
        if (buffer_.size() < 4) return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(buffer_[static_cast<std::size_t>(i)]);
        if (buffer_.size() < 4 + n) return std::nullopt;
        const std::string payload = buffer_.substr(4, n);
        buffer_.erase(0, 4 + n);
        TwsFields fields;
        std::size_t start = 0;
        while (start < payload.size()) {
            const std::size_t end = payload.find('\0', start);
            if (end == std::string::npos) {
                fields.push_back("<no NUL after the last field>");
                break;
            }
            fields.push_back(payload.substr(start, end - start));
            start = end + 1;
        }
        return fields;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace quorvane::sim::test
