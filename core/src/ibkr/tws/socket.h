// The TCP socket under a TWS connection: a connect with a time-out, whole
// writes, reads with an optional deadline, and a shutdown that another
// thread may call to unblock a reader. Error texts carry the system's own
// wording ("Connection refused", "Connection reset by peer"), which callers
// show to the user and look for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/result.h"

namespace quorvane::tws {

struct Endpoint {
    std::string host;
    uint16_t port = 0;
};

// "host:port", "[v6 address]:port". The port must be 1..65535.
Result<Endpoint> parse_address(std::string_view address);

class Socket {
public:
    using Clock = std::chrono::steady_clock;

    enum class ReadStatus { Data, Closed, TimedOut, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::Failed;
        std::size_t size = 0;  // with Data
        int error = 0;         // errno with Failed
    };

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to the first address of `host` that answers within
    // `timeout`. Writes that stall for `send_timeout` fail.
    static Result<Socket> connect(const Endpoint& endpoint, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds send_timeout);

    bool is_open() const { return fd_ >= 0; }

    // Writes every byte (retrying partial writes); never raises SIGPIPE.
    Status write_all(std::string_view bytes);
    // The same, answering 0 or the errno of the failure (EAGAIN when the
    // send time-out passed).
    int write_all_or_errno(std::string_view bytes);

    // Reads what is there, waiting until `deadline` at most (forever when
    // absent). Zero bytes from the peer is Closed.
    ReadResult read_some(char* buffer, std::size_t capacity, std::optional<Clock::time_point> deadline);

    // Shuts both directions down: a read blocked in another thread returns,
    // later writes fail. The descriptor stays valid until destruction, so
    // no other thread can ever write into a reused descriptor.
    void shutdown_both();

private:
    explicit Socket(int fd) : fd_(fd) {}

    int fd_ = -1;
};

// The system's text for an errno value, e.g. "Connection refused".
std::string system_error_text(int error);

}  // namespace quorvane::tws
