// Doorbell: wakes one thread that waits on several sources at once (its
// subscriptions, commands from other threads), so it sleeps until something
// happens instead of looking at each source in turn on a timer.
//
// The waiter reads rings() before it looks at its sources and then waits
// for a ring after that count: a ring that comes while it looks is never
// lost. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quorvane::tws {

class Doorbell {
public:
    using Clock = std::chrono::steady_clock;

    void ring() {
        {
            std::lock_guard lock(mutex_);
            ++rings_;
        }
        rung_.notify_all();
    }

    std::uint64_t rings() const {
        std::lock_guard lock(mutex_);
        return rings_;
    }

    // Waits until the count has moved past `seen`, or `until` (forever when
    // absent). True when it was rung.
    bool wait_after(std::uint64_t seen, std::optional<Clock::time_point> until) {
        std::unique_lock lock(mutex_);
        const auto rung = [&] { return rings_ != seen; };
        if (!until) {
            rung_.wait(lock, rung);
            return true;
        }
        return rung_.wait_until(lock, *until, rung);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable rung_;
    std::uint64_t rings_ = 0;  // GUARDED_BY(mutex_)
};

}  // namespace quorvane::tws
