// The DXtrade front's open push channels and everything about how a message
// becomes WebSocket frames: Atmosphere length prefixes, the handshake,
// heartbeats, and the framing faults (batching, splitting, garbage, closing
// after N messages, dropping or silencing a channel after a while). What to push, and to whom, is the platform's business.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/wire.h"
#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/sim_options.h"

namespace quorvane::sim {

// One WebSocket as the transport provides it. Calls never call back into
// the hub synchronously; the transport reports a closed socket later.
class PushChannel {
public:
    virtual ~PushChannel() = default;
    // Queues one text frame.
    virtual void send_frame(std::string text) = 0;
    // Sends a close frame once the queued frames are out.
    virtual void close() = 0;
    // Bytes queued and not yet written.
    virtual std::size_t queued_bytes() const = 0;
};

struct PushConnection {
    std::uint64_t id = 0;
    std::shared_ptr<PushChannel> channel;
    std::uint64_t session = 0;          // the web session it was opened with
    std::string tracking_id;
    std::set<std::string> symbols;      // market data subscriptions
    std::uint64_t messages = 0;         // push messages sent
    std::uint64_t garbage_due = 0;      // messages since the last garbage
    std::int64_t opened_ms = 0;
    std::int64_t last_frame_ms = 0;
    std::vector<std::string> batch;     // framed messages waiting for one frame
    bool closing = false;
    bool silent = false;                // nothing more is written, the socket stays open
    std::string last_metrics;           // the last ACCOUNT_METRICS body sent
    std::int64_t last_metrics_ms = 0;
    std::map<std::uint64_t, std::string> journaled;  // order id -> the last state journaled
};

class PushHub {
public:
    PushHub(InspectionLog& log, const DxtradeFaults& faults);

    // Registers a channel; with the atmo protocol the handshake frame, which
    // announces the heartbeat interval, goes out first.
    PushConnection& open(std::uint64_t id, std::shared_ptr<PushChannel> channel, std::uint64_t session, bool atmo,
                         std::int64_t heartbeat_ms, std::int64_t now);
    void remove(std::uint64_t id);
    PushConnection* find(std::uint64_t id);
    std::vector<PushConnection*> connections();
    std::size_t size() const { return connections_.size(); }

    // One push message: the envelope JSON, framed, through the fault modes.
    void send(PushConnection& connection, std::string_view type, const wire::Json& body,
              const std::string* account, std::int64_t now);
    // A message text already built (a test's own, possibly broken on purpose).
    void send_text(PushConnection& connection, const std::string& message, std::int64_t now);
    // A frame exactly as given: no length prefix, no fault modes.
    void send_raw_frame(PushConnection& connection, const std::string& frame, std::int64_t now);
    void close(PushConnection& connection, const std::string& why);
    // From now on nothing is written to the channel, not even heartbeats;
    // the socket stays open.
    void silence(PushConnection& connection, const std::string& why, std::int64_t now);
    // False once the channel is closing or silent: what is sent goes nowhere.
    static bool delivers(const PushConnection& connection) { return !connection.closing && !connection.silent; }
    // Channels opened since the start.
    std::uint64_t opened() const { return opened_; }

    // Sends what batching holds back.
    void flush(std::int64_t now);
    // Heartbeat on every channel quiet for `interval` or longer.
    void heartbeats(std::int64_t now, std::int64_t interval_ms);
    // The timed channel faults (drop, silence) that are due.
    void timed_faults(std::int64_t now);
    // True when the socket is so far behind that market data should be skipped.
    bool congested(const PushConnection& connection) const;

private:
    void send_message(PushConnection& connection, const std::string& message, std::string_view type,
                      const std::string* account, std::int64_t now);
    void emit(PushConnection& connection, std::string framed, std::int64_t now);
    void flush(PushConnection& connection, std::int64_t now);
    void write(PushConnection& connection, const std::string& frame, std::int64_t now);

    InspectionLog& log_;
    const DxtradeFaults& faults_;
    std::map<std::uint64_t, PushConnection> connections_;
    bool dropped_once_ = false;
    bool silenced_once_ = false;
    std::uint64_t opened_ = 0;
};

// A log entry of the DXtrade listener about one push channel.
LogEntry push_entry(std::string kind, std::uint64_t connection, std::string text);

// A random version-4 UUID in lower-case hyphenated form.
std::string random_uuid();
// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

}  // namespace quorvane::sim
