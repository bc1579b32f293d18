// A line client of the tests' own for the simulator's control listener:
// one command a line out, one answer a line back.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/sim_fixture.h"
#include "sim/tws_wire.h"

namespace quorvane::sim::test {

class LineClient {
public:
    ~LineClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(std::uint16_t port) {
        fd_ = connect_loopback(port);
        return fd_ >= 0;
    }
    void send(const std::string& text) { send_all(fd_, text); }
    // The next line without its end; nothing when none comes within WAIT.
    std::optional<std::string> read_line() {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace quorvane::sim::test
