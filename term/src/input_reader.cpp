/*
 * Waits for one decoded key from the terminal input, a wake from one of the caller's extra fds, a
 * timeout, or an error. Keys decoded earlier wait in queue_ and are handed out one per call before
 * any poll. Each round polls the input fd and the wake fds, feeds the bytes it reads to parser_,
 * and returns the oldest queued key. While parser_ holds an unfinished sequence, the poll waits
 * esc_timeout_ms_, and when that runs out parser_.timeout() turns the held bytes into keys.
 */
#include "term/input_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace quorvane::term {

IoResult<WaitResult> InputReader::wait_for_key(int timeout_ms, std::span<const int> wake_fds) {
    using Clock = std::chrono::steady_clock;
    // Needs a non-empty queue_; handing out the oldest key keeps the order when one read decodes
    // to several keys.
    auto take_key = [this]() {
        WaitResult r{WaitResult::Kind::Key, queue_.front()};
        queue_.pop_front();
        return r;
    };
    if (!queue_.empty()) return take_key();

    const bool unlimited = timeout_ms < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeout_ms);
    std::vector<pollfd> fds;
    // The input fd must stay at index 0: the checks below read fds[0] as input and every later
    // entry as a wake fd.
    fds.push_back(pollfd{fd_, POLLIN, 0});
    for (int fd : wake_fds) {
        if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
    }

    while (true) {
        int wait_ms = -1;
        if (!unlimited) {
            // ceil keeps a sub-millisecond remainder from becoming a 0 ms poll (0.3 ms left gives
            // 1), and a passed deadline clamps to 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        // Bytes of an unfinished sequence wait the short Esc time, even past
        // the caller's limit, so an arrow key is never cut in two.
        const bool resolving = parser_.pending();
        if (resolving) wait_ms = esc_timeout_ms_;

        for (auto& p : fds) p.revents = 0;
        const int n = ::poll(fds.data(), fds.size(), wait_ms);
        if (n < 0) {
            // A signal that interrupts the poll counts as a wake with no key.
            if (errno == EINTR) return WaitResult{WaitResult::Kind::Woken, {}};
            return IoError{fmt::format("poll: {}", std::strerror(errno))};
        }
        if (n == 0) {
            // A lone Esc byte with nothing after it becomes an Esc key here.
            if (resolving) {
                for (const auto& k : parser_.timeout()) queue_.push_back(k);
                if (!queue_.empty()) return take_key();
            }
            if (!unlimited && Clock::now() >= deadline) return WaitResult{};
            continue;
        }
        if (fds[0].revents != 0) {
            char bytes[1024];
            const ssize_t r = ::read(fd_, bytes, sizeof bytes);
            // A read of 0 bytes means end of input.
            if (r == 0) return IoError{"terminal input closed"};
            if (r < 0) {
                if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    return IoError{fmt::format("read: {}", std::strerror(errno))};
                }
            } else {
                for (const auto& k : parser_.feed(std::string_view(bytes, size_t(r)))) queue_.push_back(k);
                if (!queue_.empty()) return take_key();
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // Wake fds are not read here, so whatever made them readable is left for the caller to
            // drain.
            if (fds[i].revents != 0) return WaitResult{WaitResult::Kind::Woken, {}};
        }
        // Not while a sequence is pending: the next round then gives it the Esc time first.
        if (!unlimited && Clock::now() >= deadline && !parser_.pending()) return WaitResult{};
    }
}

}  // namespace quorvane::term
