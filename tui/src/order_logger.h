// The order log: every order list the broker reports is written into a local
// SQLite database (one row per distinct order state) by a background thread,
// so the main loop never waits for the disk.
//
// The main thread holds an OrderLogger, the sending end of an unbounded
// channel; only the "order-logger" thread touches the database connection.
// Failures of the database never reach the trader: the thread ends (setup
// failures) or skips the order (write failures) and log_orders keeps working.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane/channel.h"
#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane {

// A message to the logger thread.
struct LogEvent {
    // Write these orders, in list order, under the message's account id.
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;
    };
    // Stop after the messages queued before this one.
    struct Shutdown {};

    std::variant<Orders, Shutdown> value;
};

// $HOME/.local/share/quorvane/orders.db; "." stands in for HOME when it is
// unset or not valid UTF-8.
std::filesystem::path order_log_path();

// The thread body: creates the database directory, opens the database (WAL,
// busy timeout 5000 ms), creates the table and writes every Orders message
// until Shutdown or until every sender is gone.
//
// A setup failure ends it at once with that error. A failed insert costs only
// that order; the others of the message are still written. The result is the
// first error met (setup or write), success when there was none.
Status logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events);

// The application's handle to a running logger. Cheap to move; dropping the
// last handle closes the channel, which also ends the thread.
class OrderLogger {
public:
    // Starts the "order-logger" thread on order_log_path().
    static Result<OrderLogger> start();
    // Same, on an explicit database file.
    static Result<OrderLogger> start(const std::filesystem::path& db_path);
    // A front over a channel read by someone else (no thread): for tests and
    // benchmarks that look at the messages themselves.
    static OrderLogger attach(Sender<LogEvent> sender);

    // Queues a copy of the orders under the account id. An empty list sends
    // nothing; a logger whose thread has ended drops the message. Never
    // blocks and never touches the disk.
    void log_orders(std::string_view account_id, const std::vector<Order>& orders) const;

    // Tells the thread to stop once the messages queued so far are written.
    void shutdown() const;

    // shutdown(), then waits at most `bound` for the thread to end. True when
    // it ended in time (every queued order was handled). For program exit,
    // where a detached thread would otherwise lose the queue.
    bool shutdown_and_wait(std::chrono::milliseconds bound) const;

    // Waits at most `bound` for the thread to end; true when it has.
    bool wait_finished(std::chrono::milliseconds bound) const;

    // Messages queued and not yet taken by the thread (the one being
    // written is not counted). A snapshot, for watching the thread keep pace.
    std::size_t queued() const { return sender_.queued(); }

    // The thread's result once it has ended (see logger_thread), otherwise
    // nullopt. An attached logger has no thread and reports nullopt.
    std::optional<Status> outcome() const;

    // Readable once the thread has ended, until clear_wake(): lets the main
    // loop's wait notice a failed log without polling outcome(). -1 for an
    // attached logger.
    int wake_fd() const;
    void clear_wake() const;

    struct Completion;  // shared with the thread; defined in the .cpp

private:
    OrderLogger(Sender<LogEvent> sender, std::shared_ptr<Completion> completion);

    Sender<LogEvent> sender_;
    std::shared_ptr<Completion> completion_;  // null for an attached logger
};

}  // namespace quorvane
