// Subscription<T>: the caller's end of one request's stream of answers
// (account summary rows, positions, open orders, order updates, profit and
// loss, cancel replies). The client's reader thread fills it; the caller
// takes items with next() (waiting), next_for() (waiting at most a while) or
// try_next() (never waiting).
//
// A stream ends normally (its end marker, or cancel()), or fails with an
// Error (TWS refused the request, the answer did not come in time, the
// connection closed). Items that arrived before the end are still handed
// out first. A closed connection fails every stream, so no caller waits
// forever on a dead session.
//
// Dropping a Subscription cancels it. One Subscription is used by one thread
// at a time; the client fills it from its reader thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ibkr/tws/doorbell.h"
#include "quorvane/error.h"

namespace quorvane::tws {

// What one next() / next_for() / try_next() found.
template <typename T>
class StreamNext {
public:
    enum class Kind {
        Item,     // item() holds the next item
        Pending,  // nothing yet (try_next, or next_for's wait ran out)
        Ended,    // the stream ended normally; nothing more will come
        Failed,   // the stream ended with error()
    };

    static StreamNext item_of(T item) { return StreamNext(Kind::Item, std::move(item), std::nullopt); }
    static StreamNext pending() { return StreamNext(Kind::Pending, std::nullopt, std::nullopt); }
    static StreamNext ended() { return StreamNext(Kind::Ended, std::nullopt, std::nullopt); }
    static StreamNext failed(Error error) { return StreamNext(Kind::Failed, std::nullopt, std::move(error)); }

    Kind kind() const { return kind_; }
    bool has_item() const { return kind_ == Kind::Item; }
    bool is_pending() const { return kind_ == Kind::Pending; }
    bool is_ended() const { return kind_ == Kind::Ended; }
    bool is_failed() const { return kind_ == Kind::Failed; }
    // Ended or failed: the stream has nothing more.
    bool is_finished() const { return kind_ == Kind::Ended || kind_ == Kind::Failed; }

    // REQUIRES: has_item()
    T& item() { return *item_; }
    const T& item() const { return *item_; }
    // REQUIRES: is_failed()
    const Error& error() const { return *error_; }

private:
    StreamNext(Kind kind, std::optional<T> item, std::optional<Error> error)
        : kind_(kind), item_(std::move(item)), error_(std::move(error)) {}

    Kind kind_;
    std::optional<T> item_;
    std::optional<Error> error_;
};

namespace detail {

// The shared state between the reader thread (producer) and a Subscription
// (consumer). Every member function is thread-safe.
template <typename T>
class StreamCore {
public:
    using Clock = std::chrono::steady_clock;

    // Producer side. Each returns false once the stream is finished (the
    // item or end is then dropped).
    bool push(T item) {
        std::shared_ptr<Doorbell> bell;
        {
            std::lock_guard lock(mutex_);
            if (finished_locked()) return false;
            queue_.push_back(std::move(item));
            bell = bell_;
        }
        ready_.notify_all();
        if (bell) bell->ring();
        return true;
    }

    // Rings `bell` whenever an item or the end arrives (and at once when
    // something is already waiting), for a consumer that waits on several
    // streams and takes from them with poll().
    void ring_on(std::shared_ptr<Doorbell> bell) {
        bool now = false;
        {
            std::lock_guard lock(mutex_);
            bell_ = bell;
            now = bell && (!queue_.empty() || finished_locked());
        }
        if (now) bell->ring();
    }

    bool end() { return finish(std::nullopt); }
    bool fail(Error error) { return finish(std::move(error)); }

    // Bounds the wait for the answer: unless answer_complete() is called
    // before `deadline`, the stream finishes then, failing with `failure` or,
    // without one, ending normally.
    void set_answer_deadline(Clock::time_point deadline, std::optional<Error> failure) {
        std::lock_guard lock(mutex_);
        answer_deadline_ = deadline;
        deadline_failure_ = std::move(failure);
    }

    void answer_complete() {
        std::lock_guard lock(mutex_);
        answer_deadline_.reset();
    }

    bool finished() const {
        std::lock_guard lock(mutex_);
        return finished_locked();
    }

    // Consumer side: waits until an item, the end, or `until` (forever when
    // absent).
    StreamNext<T> wait(std::optional<Clock::time_point> until) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty()) {
                T item = std::move(queue_.front());
                queue_.pop_front();
                return StreamNext<T>::item_of(std::move(item));
            }
            const auto now = Clock::now();
            if (!finished_locked() && answer_deadline_ && now >= *answer_deadline_) expire_locked();
            if (finished_locked()) {
                return error_ ? StreamNext<T>::failed(*error_) : StreamNext<T>::ended();
            }
            if (until && now >= *until) return StreamNext<T>::pending();

            std::optional<Clock::time_point> wake = until;
            if (answer_deadline_ && (!wake || *answer_deadline_ < *wake)) wake = answer_deadline_;
            if (wake) {
                ready_.wait_until(lock, *wake);
            } else {
                ready_.wait(lock);
            }
        }
    }

    StreamNext<T> poll() { return wait(Clock::now()); }

    // The consumer is done: the stream ends and queued items are dropped.
    void discard() {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
            if (!finished_locked()) ended_ = true;
        }
        ready_.notify_all();
    }

private:
    bool finished_locked() const { return ended_ || error_.has_value(); }

    bool finish(std::optional<Error> error) {
        std::shared_ptr<Doorbell> bell;
        {
            std::lock_guard lock(mutex_);
            if (finished_locked()) return false;
            if (error) {
                error_ = std::move(error);
            } else {
                ended_ = true;
            }
            bell = bell_;
        }
        ready_.notify_all();
        if (bell) bell->ring();
        return true;
    }

    void expire_locked() {
        if (deadline_failure_) {
            error_ = deadline_failure_;
        } else {
            ended_ = true;
        }
        answer_deadline_.reset();
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;                                 // GUARDED_BY(mutex_)
    bool ended_ = false;                                  // GUARDED_BY(mutex_)
    std::optional<Error> error_;                          // GUARDED_BY(mutex_)
    std::optional<Clock::time_point> answer_deadline_;    // GUARDED_BY(mutex_)
    std::optional<Error> deadline_failure_;               // GUARDED_BY(mutex_)
    std::shared_ptr<Doorbell> bell_;                      // GUARDED_BY(mutex_)
};

}  // namespace detail

template <typename T>
class Subscription {
public:
    Subscription() = default;
    // `release` runs once, when the stream is finished or cancelled: it
    // takes the stream out of the client's routing and tells TWS to stop
    // where the protocol has a cancel message.
    Subscription(int request_id, std::shared_ptr<detail::StreamCore<T>> core, std::function<void()> release)
        : request_id_(request_id), core_(std::move(core)), release_(std::move(release)) {}

    Subscription(Subscription&& other) noexcept
        : request_id_(other.request_id_), core_(std::move(other.core_)), release_(std::move(other.release_)) {
        other.release_ = nullptr;
    }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            request_id_ = other.request_id_;
            core_ = std::move(other.core_);
            release_ = std::move(other.release_);
            other.release_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // The request id TWS knows this stream by, or -1 for streams without one
    // (positions, open orders, order updates, cancel replies).
    int request_id() const { return request_id_; }
    bool valid() const { return core_ != nullptr; }

    // Waits for the next item or the end of the stream.
    StreamNext<T> next() { return observe(core_ ? core_->wait(std::nullopt) : StreamNext<T>::ended()); }

    // Waits at most `timeout`; Pending when nothing came in that time.
    template <typename Rep, typename Period>
    StreamNext<T> next_for(std::chrono::duration<Rep, Period> timeout) {
        const auto until = detail::StreamCore<T>::Clock::now() +
                           std::chrono::duration_cast<typename detail::StreamCore<T>::Clock::duration>(timeout);
        return observe(core_ ? core_->wait(until) : StreamNext<T>::ended());
    }

    // Never waits: an item, Pending, or the end.
    StreamNext<T> try_next() { return observe(core_ ? core_->poll() : StreamNext<T>::ended()); }

    // Rings `bell` whenever something arrives (see StreamCore::ring_on).
    void ring_on(std::shared_ptr<Doorbell> bell) {
        if (core_) core_->ring_on(std::move(bell));
    }

    // Stops the stream (idempotent). Later calls answer Ended, or the error
    // that had already ended it.
    void cancel() {
        if (core_) core_->discard();
        release();
    }

private:
    StreamNext<T> observe(StreamNext<T> next) {
        if (next.is_finished()) release();
        return next;
    }

    void release() {
        if (!release_) return;
        auto release = std::move(release_);
        release_ = nullptr;
        release();
    }

    int request_id_ = -1;
    std::shared_ptr<detail::StreamCore<T>> core_;
    std::function<void()> release_;
};

}  // namespace quorvane::tws
