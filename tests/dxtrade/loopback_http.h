// A scripted HTTP/1.1 server on 127.0.0.1 for the transport tests: one
// connection at a time, every request recorded (method, target, headers,
// body), each answered by the test's handler and the connection closed. A
// handler that returns no text holds the connection open without a byte
// until the server is destroyed: a server that stalls.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::testing {

// One request as the server parsed it. Headers keep their arrival order and their original case,
// and duplicates are all kept.
struct SeenRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Compares names by lowercasing both sides, so "content-length" finds "Content-Length: 5" and
    // returns "5". The first match wins, and nullopt means no header with that name.
    std::optional<std::string> header(std::string name) const {
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            return s;
        };
        for (const auto& [n, v] : headers) {
            if (lower(n) == lower(name)) return v;
        }
        return std::nullopt;
    }
};

// A complete answer with a body and "Connection: close".
inline std::string http_answer(int status, const std::string& body, const std::string& extra_headers = "") {
    // The reason phrase is always "X", and Content-Length is the body's byte count. Each header in
    // extra_headers must end in CRLF because it goes right before the blank line. For example,
    // (200, "ok") gives "HTTP/1.1 200 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// An answer with an empty body (Content-Length 0) and a single Location header.
inline std::string http_redirect(int status, const std::string& location) {
    return http_answer(status, "", "Location: " + location + "\r\n");
}

// Owns the listening socket and one serving thread. requests_ is the only state shared between
// that thread and the test, and mutex_ guards it.
class LoopbackHttp {
public:
    using Handler = std::function<std::string(const SeenRequest&)>;

    // The zeroed address leaves sin_port at 0, so the kernel picks a free port, which getsockname
    // reads back. If bind or listen fails, a test failure is recorded, no thread starts and port()
    // stays 0.
    explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    // stopping_ is set first so every 50 ms poll loop in the server thread ends. shutdown wakes
    // the listener. The join comes before close so the thread never touches a closed descriptor.
    ~LoopbackHttp() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Returns a copy taken under the lock, so the test can look at it while the server thread
    // appends.
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits for the descriptor to be readable, giving up when stopping.
    bool wait_readable(int fd) {
        // Polls in 50 ms slices so stopping_ is seen within about 50 ms. EINTR retries, and any
        // other poll error gives false. A peer hang-up also counts as readable, and the caller's
        // recv then returns 0.
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
        return false;
    }

    // Serves strictly one connection at a time: the next accept waits until handle returns. A
    // failed accept just loops.
    void serve() {
        while (!stopping_) {
            if (!wait_readable(listener_)) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }

    // If the peer closes or the server stops before the blank line, the request is dropped and
    // never recorded.
    void handle(int fd) {
        std::string data;
        std::size_t head_end = std::string::npos;
        char buffer[4096];
        // The head may arrive over several reads, and the last read may already hold part of the
        // body.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        SeenRequest request;
        const std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        // The method runs up to the first space, and the target lies between the first and last
        // spaces. For example, "GET /a b HTTP/1.1" gives the target "/a b".
        request.method = first.substr(0, first.find(' '));
        request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        // Each pass starts two bytes past the previous CRLF. The final header line ends at npos,
        // which also ends the loop. Lines without a colon are skipped.
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        std::size_t length = 0;
        // A declared length is required to be numeric, since stoul throws otherwise. Without the
        // header the body is whatever was already read.
        if (auto declared = request.header("Content-Length")) length = std::stoul(*declared);
        // Skips the four-byte blank line. Any body bytes that came in the same reads as the head
        // are kept here.
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so a stalled request is still visible to the test.
            requests_.push_back(request);
        }
        const std::string answer = handler_(request);
        // While stalling, a readable socket whose recv returns 0 or less means the client left,
        // which ends the stall early.
        if (answer.empty()) {
            // Stall: keep the connection, send nothing, until the test ends.
            while (!stopping_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
            }
            return;
        }
        std::string_view left = answer;
        while (!left.empty()) {
            // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE. Partial
            // sends loop until the whole answer is out.
            const ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read everything before the close.
        while (wait_readable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on the test's thread and the server thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // mutable so the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
};

}  // namespace quorvane::testing
