/*
 * Opens a TCP connection to a host:port endpoint, trying each resolved address in turn under one
 * shared deadline, then tunes the connected descriptor for blocking use. Connect attempts use
 * non-blocking sockets waited on with poll(). After connecting, the socket is switched back to
 * blocking with no-delay, keepalive and a send time-out. Writes loop until every byte is sent;
 * reads optionally poll against a deadline before one recv. Failures travel as errno values and
 * become system text only where a Status or Error is built. A Socket owns its descriptor: moves
 * hand it over and leave -1 behind, and it is closed by the destructor or by a move-assignment
 * that replaces it.
 */
#include "ibkr/tws/socket.h"

#include "quorvane/blocking_guard.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "tcp_keepalive.h"

namespace quorvane::tws {
namespace {

// Milliseconds left until `deadline` for poll(), at least 0.
int poll_timeout(Socket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Socket::Clock::now()).count();
    if (left <= 0) return 0;
    // duration_cast truncates, so the +1 keeps poll from waking just before the deadline: 2.4 ms
    // left gives 2, and poll waits 3. Longer waits are capped at 60 s, and wait_ready loops for
    // the rest.
    return left > 60'000 ? 60'000 : static_cast<int>(left) + 1;
}

// Waits until `fd` is ready for `events` or `deadline` passes: true when
// ready, false on time-out; errno-style failures come back in `error`.
bool wait_ready(int fd, short events, Socket::Clock::time_point deadline, int& error) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, poll_timeout(deadline));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
        // A zero return before the deadline (a capped 60 s slice) or an EINTR goes round again
        // with a fresh time-out.
        if (n == 0 && Socket::Clock::now() >= deadline) return false;
    }
}

// Connects one address; the errno of the failure, ETIMEDOUT on time-out,
// or 0 with `fd_out` set.
int connect_one(const addrinfo& ai, Socket::Clock::time_point deadline, int& fd_out) {
    // Non-blocking lets connect return EINPROGRESS, so the wait is bounded by our deadline rather
    // than the kernel's own connect time-out.
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) return errno;
    int error = 0;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
        } else if (!wait_ready(fd, POLLOUT, deadline, error)) {
            // wait_ready leaves error at 0 when the deadline passed, so 0 here means a time-out.
            if (error == 0) error = ETIMEDOUT;
        } else {
            socklen_t length = sizeof error;
            // POLLOUT only says the attempt finished; SO_ERROR holds its outcome, 0 on success.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_out = fd;
    return 0;
}

}  // namespace

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

Result<Endpoint> parse_address(std::string_view address) {
    const auto invalid = [&] {
        return Error::io(fmt::format("invalid TWS address \"{}\": expected host:port", address));
    };
    // The last colon splits off the port so an IPv6 host keeps its own colons: "[::1]:7497" gives
    // host "::1" and port 7497.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return invalid();
    std::string_view host = address.substr(0, colon);
    const std::string_view port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // An unbracketed host with colons, such as "::1:7497", is refused because its split is
    // ambiguous.
    if (host.empty() || (host.find(':') != std::string_view::npos && address.front() != '[')) return invalid();
    unsigned port = 0;
    const auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be digits: "7497x" leaves ptr short, and "-1" or "70000000000" set ec.
    if (port_text.empty() || ec != std::errc() || ptr != port_text.data() + port_text.size() || port == 0 ||
        port > 65535) {
        return invalid();
    }
    return Endpoint{std::string(host), static_cast<uint16_t>(port)};
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<Socket> Socket::connect(const Endpoint& endpoint, std::chrono::milliseconds timeout,
                               std::chrono::milliseconds send_timeout) {
    may_block("TWS connect");
    const std::string where = fmt::format("{}:{}", endpoint.host, endpoint.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    // With EAI_SYSTEM the real cause is in errno rather than in rc.
    if (const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return Error::io(fmt::format("cannot resolve {}: {}", endpoint.host,
                                     rc == EAI_SYSTEM ? system_error_text(errno) : ::gai_strerror(rc)));
    }
    const auto deadline = Clock::now() + timeout;
    int fd = -1;
    int error = 0;
    // Every address shares the one deadline, so a slow first address uses up time meant for later
    // ones; only the last failure is kept in error.
    for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) error = connect_one(*ai, deadline, fd);
    ::freeaddrinfo(found);
    if (fd < 0) {
        // A time-out is reported with the configured wait instead of the generic text for
        // ETIMEDOUT.
        if (error == ETIMEDOUT) {
            return Error::io(fmt::format("cannot connect to {}: no answer within {} ms", where, timeout.count()));
        }
        return Error::io(fmt::format("cannot connect to {}: {}", where, system_error_text(error)));
    }

    Socket socket(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    // If this fails, returning drops `socket`, whose destructor closes fd.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Error::io(fmt::format("cannot set up the socket to {}: {}", where, system_error_text(errno)));
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A gateway that vanished without closing (sleep, dropped route) is
    // noticed by the kernel's probes instead of looking quiet for ever.
    (void)enable_tcp_keepalive(fd);
    // Split into seconds and microseconds: 2500 ms gives tv_sec 2, tv_usec 500000.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(send_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((send_timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return socket;
}

int Socket::write_all_or_errno(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A stalled send under SO_SNDTIMEO fails with EAGAIN or EWOULDBLOCK; folding them lets
            // callers test one value. A partial send just advances the view.
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

Status Socket::write_all(std::string_view bytes) {
    may_block("TWS socket write");
    const int error = write_all_or_errno(bytes);
    if (error == 0) return {};
    if (error == EAGAIN) return Error::io("TWS stopped reading: write timed out");
    return Error::io(system_error_text(error));
}

Socket::ReadResult Socket::read_some(char* buffer, std::size_t capacity, std::optional<Clock::time_point> deadline) {
    may_block("TWS socket read");
    for (;;) {
        if (deadline) {
            int error = 0;
            if (!wait_ready(fd_, POLLIN, *deadline, error)) {
                // An error left at 0 means the deadline passed rather than poll failing.
                return error == 0 ? ReadResult{ReadStatus::TimedOut, 0, 0} : ReadResult{ReadStatus::Failed, 0, error};
            }
        }
        const ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n), 0};
        if (n == 0) return {ReadStatus::Closed, 0, 0};
        // An interrupted recv retries from the top, polling again against the same deadline.
        if (errno == EINTR) continue;
        return {ReadStatus::Failed, 0, errno};
    }
}

void Socket::shutdown_both() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace quorvane::tws
