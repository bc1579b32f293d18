// What the simulator saw and said, for tests and for people reading a run:
// every request received (method, target, decoded query, headers in the
// order received, body), every answer, every push message and every push
// frame sent, what push clients wrote, and every TWS API message in and out
// with its fields by name. Kept in memory (the newest
// `capacity` entries) and, when a file is given, appended to it as one JSON
// object per line. Thread-safe: the simulator's thread adds, tests read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_sim/status.h"

namespace quorvane::sim {

struct LogEntry {
    // "request"    an HTTP request (also a WebSocket upgrade request)
    // "response"   the answer to it: status, headers, body (before any gzip)
    // "no_answer"  a request the platform read and will never answer (fault
    //              mode): method, target, path, body
    // "push"       one push message: type, account, text (the envelope JSON)
    // "frame"      one WebSocket text frame as sent: text
    // "push_open"  a push channel was opened: tracking id in text
    // "push_in"    a message a push client wrote: text
    // "push_close" a push channel ended: why, in text
    // "push_silent" a push channel went silent (fault mode): it stays open
    //              and nothing more is written to it
    // "tws_open"   a TWS API client connected
    // "tws_in"     a message from a TWS API client: type (e.g. "PLACE_ORDER",
    //              "HANDSHAKE"), fields; text says why it could not be read
    // "tws_out"    a message to a TWS API client: type (e.g. "OPEN_ORDER",
    //              "VERSION", "MALFORMED ORDER_STATUS"), fields
    // "tws_close"  a TWS API connection ended: why, in text
    // "tws_down"   the TWS stopped listening for a restart: for how long
    // "tws_up"     it accepts connections again
    // "fault"      a fault injected at run time (control listener): what, in text
    // The soak's journal (`journal` set, the facts in `record`):
    // "order_received" an order as it reached the simulator, with the
    //              market's bid and ask then and what became of it
    // "order_state"    an order state sent to a client, on which connection
    std::string kind;
    std::uint64_t seq = 0;          // 1, 2, 3... in the order things happened
    std::int64_t time_ms = 0;
    std::string listener;           // "dxtrade", "tws"
    std::uint64_t connection = 0;   // the TCP connection (requests, TWS messages) or push channel id

    std::string method;
    std::string target;             // path and query as on the request line
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;    // decoded
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;               // request or response body; the login password is masked
    int status = 0;

    std::string type;               // push message type, TWS message name
    std::string account;            // push message account id, when it has one
    std::string text;               // push message JSON, frame text, or a note

    // TWS messages: every field as (name, value), in wire order; the message
    // id is "msgId" (absent in the handshake and the version reply).
    std::vector<std::pair<std::string, std::string>> fields;

    // Journal entries: one JSON object with the entry's facts, written out as
    // the line's "record" member; `journal` also sends the line to the
    // journal file.
    bool journal = false;
    std::string record;

    // First header of that name (names compare without case), if any.
    std::optional<std::string> header(std::string_view name) const;
    // First query parameter of that name, if any.
    std::optional<std::string> query_value(std::string_view name) const;
    // First TWS field of that name, if any.
    std::optional<std::string> field(std::string_view name) const;
    // The TWS fields' values in wire order.
    std::vector<std::string> field_values() const;
    // One line of JSON, without the line feed.
    std::string to_json() const;
};

class InspectionLog {
public:
    explicit InspectionLog(std::size_t capacity = 200000);
    ~InspectionLog();
    InspectionLog(const InspectionLog&) = delete;
    InspectionLog& operator=(const InspectionLog&) = delete;

    // Also append every entry to `path` (created or truncated), flushed per line.
    Status open_file(const std::string& path);
    // Also append every journal entry to `path` (created or truncated).
    Status open_journal(const std::string& path);

    // Stamps `seq` and `time_ms` and keeps the entry.
    void add(LogEntry entry);

    std::vector<LogEntry> entries() const;
    // Entries of one kind, oldest first.
    std::vector<LogEntry> entries(std::string_view kind) const;
    // Entries with `seq` greater than `after`.
    std::vector<LogEntry> since(std::uint64_t after) const;
    std::uint64_t last_seq() const;
    void clear();

    // Waits until `done(entries)` holds or `timeout` passes; true when it
    // held. `done` runs under the log's lock, after every new entry: keep it
    // quick and do not call the log from it.
    bool wait_for(const std::function<bool(const std::deque<LogEntry>&)>& done,
                  std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<LogEntry> entries_;
    std::size_t capacity_;
    std::uint64_t next_seq_ = 1;
    std::FILE* file_ = nullptr;
    std::FILE* journal_ = nullptr;
};

}  // namespace quorvane::sim
