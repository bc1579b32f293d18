// Liveness: when a TWS connection is to be presumed dead. A half-open TCP
// connection (TWS's machine gone, a router dropping state) reads as plain
// silence, and a quiet session is silent too: after `idle` with nothing at
// all from TWS the client asks for TWS's clock (REQ_CURRENT_TIME), which
// TWS always answers; when nothing at all arrives within `answer` after
// that, the connection is dead.
//
// A pure rule over time points the caller passes in, so it can be driven
// by a fake clock. Not thread-safe: the connection's reader owns it.
#pragma once

#include <chrono>
#include <string>

namespace quorvane::tws {

class Liveness {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action {
        Wait,   // nothing to do before deadline()
        Probe,  // send REQ_CURRENT_TIME now
        Dead,   // give the connection up
    };

    Liveness(Clock::duration idle, Clock::duration answer, Clock::time_point now);

    // Anything arrived from TWS.
    void heard(Clock::time_point now);
    // When due() has something to say next.
    Clock::time_point deadline() const;
    // What to do at `now`. Probe is answered once per silence; after it the
    // deadline moves to the end of the answer window.
    Action due(Clock::time_point now);

    // "no answer from TWS for 40 s": the whole silence that ends the
    // connection, in seconds (milliseconds when not whole seconds).
    std::string dead_text() const;

private:
    Clock::duration idle_;
    Clock::duration answer_;
    Clock::time_point last_heard_;
    bool probed_ = false;
};

}  // namespace quorvane::tws
