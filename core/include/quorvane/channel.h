// An unbounded multi-producer, single-consumer channel.
//
// Senders never block. The receiver tells "empty" from "closed" (every
// sender gone), and exposes a file descriptor that becomes readable whenever
// a value arrives or the channel closes, so one poll() can wait on the
// keyboard and on several channels at once.
//
// Thread safety: Sender copies may be used from any threads; the Receiver
// belongs to one thread at a time.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quorvane/blocking_guard.h"

namespace quorvane {

enum class RecvStatus { Value, Empty, Closed };

namespace detail {

template <typename T>
struct ChannelCore {
    ChannelCore() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ChannelCore() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    ChannelCore(const ChannelCore&) = delete;
    ChannelCore& operator=(const ChannelCore&) = delete;

    void signal() {
        if (wake_fd >= 0) {
            uint64_t one = 1;
            // A full counter (never in practice) only means it is already readable.
            [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
        }
    }

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;    // GUARDED_BY(mutex)
    size_t senders = 0;     // GUARDED_BY(mutex)
    bool receiver_alive = true;  // GUARDED_BY(mutex)
    int wake_fd;
};

}  // namespace detail

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
        if (!core_) return;  // a copy of a sender without a channel
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    Sender(const Sender& other) : Sender(other.core_) {}
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues a value. Returns false (dropping the value) when the receiver is
    // gone; never blocks.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        core_->signal();
        return true;
    }

    bool valid() const { return core_ != nullptr; }

    // Values sent and not yet taken by the receiver (0 without a channel).
    // Only a snapshot: other threads may change it right after. For
    // diagnostics and benchmarks that watch a consumer keep pace.
    size_t queued() const {
        if (!core_) return 0;
        std::lock_guard lock(core_->mutex);
        return core_->queue.size();
    }

private:
    void release() {
        if (!core_) return;
        bool closed = false;
        {
            std::lock_guard lock(core_->mutex);
            closed = --core_->senders == 0;
        }
        if (closed) {
            core_->ready.notify_all();
            core_->signal();
        }
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            mark_gone();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { mark_gone(); }

    // Takes the next value without waiting.
    RecvStatus try_recv(T& out) {
        if (!core_) return RecvStatus::Closed;
        std::lock_guard lock(core_->mutex);
        return take_locked(out);
    }

    // Waits for the next value; Closed once every sender is gone and the
    // queue is drained.
    RecvStatus recv(T& out) {
        may_block("blocking channel receive");
        if (!core_) return RecvStatus::Closed;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take_locked(out);
    }

    // Waits at most `timeout`; Empty when nothing arrived in time.
    template <typename Rep, typename Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        may_block("blocking channel receive");
        if (!core_) return RecvStatus::Closed;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout,
                              [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take_locked(out);
    }

    // Readable when a value arrived or the channel closed since the last
    // clear_wake(); -1 for a receiver without a channel.
    int wake_fd() const { return core_ ? core_->wake_fd : -1; }

    // Resets the wake descriptor; call before draining so no wake-up is lost.
    void clear_wake() const {
        if (!core_ || core_->wake_fd < 0) return;
        uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(core_->wake_fd, &count, sizeof count);
    }

    bool valid() const { return core_ != nullptr; }

private:
    RecvStatus take_locked(T& out) {
        if (!core_->queue.empty()) {
            out = std::move(core_->queue.front());
            core_->queue.pop_front();
            return RecvStatus::Value;
        }
        return core_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }

    void mark_gone() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->queue.clear();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// Creates a channel: one sender (copy it for more producers) and the receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quorvane
