// A small forward proxy on 127.0.0.1 for the proxy tests: CONNECT tunnels
// (HTTPS through the proxy) and absolute-form requests (plain HTTP through
// the proxy, passed on with "Connection: close" so every request is seen).
// It records the first line of every request it was asked to carry.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::dxtrade::live {

// A loopback forward proxy for tests. The constructor starts one acceptor thread, and each
// accepted client gets its own worker thread. A worker reads one request head, records its first
// line, then either tunnels a CONNECT or rewrites an absolute-form request, and copies bytes both
// ways. The destructor stops the acceptor before joining the workers.
class ForwardProxy {
public:
    ForwardProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is left at zero, so the kernel picks a free one, which getsockname reads back
        // below.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            // On failure port_ stays 0 and no acceptor is started, so the destructor's joinable
            // check skips the join.
            ADD_FAILURE() << "proxy cannot listen: " << std::strerror(errno);
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~ForwardProxy() {
        // The flag is set before shutdown wakes the blocked accept4, so the error branch in
        // accept_loop returns instead of retrying.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listener_);
        // Workers are moved out under the lock and joined outside it, because each worker takes
        // mutex_ to record its line. A join can last until both peers close or pump's 10-second
        // idle timeout expires.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> request_lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void accept_loop() {
        while (!stopping_) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stopping_) return;
                continue;
            }
            // Threads are kept rather than detached so the destructor can join each one; the list
            // only grows.
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    static bool send_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
            // Partial sends advance the pointer until everything is written.
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static int connect_to(const std::string& host_port) {
        std::size_t colon = host_port.rfind(':');
        if (colon == std::string::npos) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(host_port.substr(colon + 1))));
        std::string host = host_port.substr(0, colon);
        if (host == "localhost") host = "127.0.0.1";
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Copies bytes both ways until either side closes.
    static void pump(int a, int b) {
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            // Ends on a poll error or after 10 seconds with neither side readable.
            if (::poll(fds, 2, 10000) <= 0) return;
            for (int i = 0; i < 2; ++i) {
                // On a hangup or error, recv returns 0 or -1, which ends both directions.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !send_all(i == 0 ? b : a, buffer, static_cast<std::size_t>(n))) return;
            }
        }
    }

    void serve(int client) {
        std::string head;
        char buffer[4096];
        // Bytes past the blank line, such as an eager TLS ClientHello or a body, stay in head and
        // are forwarded below.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // This is the offset just past the blank line: "GET / HTTP/1.1\r\n\r\n" gives 14 + 4 = 18.
        const std::size_t end = head.find("\r\n\r\n") + 4;
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard lock(mutex_);
            // The line is recorded before any upstream connect, so refused or unforwarded requests
            // are listed too.
            lines_.push_back(line);
        }
        const std::size_t space = line.find(' ');
        const std::string method = line.substr(0, space);
        std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
        int upstream = -1;
        if (method == "CONNECT") {
            upstream = connect_to(target);
            const char* answer = upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                               : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            send_all(client, answer, std::strlen(answer));
            if (upstream >= 0 && end < head.size()) send_all(upstream, head.data() + end, head.size() - end);
        } else if (target.rfind("http://", 0) == 0) {
            std::string rest = target.substr(7);
            std::size_t slash = rest.find('/');
            upstream = connect_to(rest.substr(0, slash));
            std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
            std::string version = line.substr(line.rfind(' ') + 1);
            // Origin-form request line, the client's headers without the
            // proxy's own, then "Connection: close" so the next request
            // comes through the proxy again.
            std::string forwarded = method + " " + path + " " + version + "\r\n";
            std::size_t at = head.find("\r\n") + 2;
            // When the head has no headers, at already equals end - 2, where the final empty line
            // starts, so nothing is copied.
            while (at < end - 2) {
                std::size_t eol = head.find("\r\n", at);
                std::string header = head.substr(at, eol - at);
                std::string lower = header;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Lowercasing makes the prefix match case-insensitive.
                if (lower.rfind("proxy-connection:", 0) != 0 && lower.rfind("connection:", 0) != 0) {
                    forwarded += header + "\r\n";
                }
                at = eol + 2;
            }
            forwarded += "Connection: close\r\n\r\n";
            if (upstream >= 0) {
                send_all(upstream, forwarded.data(), forwarded.size());
                if (end < head.size()) send_all(upstream, head.data() + end, head.size() - end);
            }
        }
        // Without an upstream, the client is only closed; non-CONNECT origin-form requests get no
        // reply at all.
        if (upstream >= 0) {
            pump(client, upstream);
            ::close(upstream);
        }
        ::close(client);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // mutex_ guards workers_ and lines_. It is mutable so the const request_lines can lock it.
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::string> lines_;
};

}  // namespace quorvane::dxtrade::live
