// The order log: every order list the broker reports is written into a local
// SQLite database (one row per distinct order state) by a background thread,
// so the main loop never waits for the disk.
//
// The main thread holds an OrderLogger, the sending end of an unbounded
// channel; only the "order-logger" thread touches the database connection.
// Every order state handed to the log is written or the log is declared
// failed: a row the database refuses is kept and retried, in order, and when
// it keeps failing the thread ends with the error, which the application
// reads through outcome() to tell the trader. log_orders keeps working
// either way (after the thread ended it drops the orders).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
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

// How the log deals with rows the database refuses. The likely cause is
// another process holding the file (a backup, a database browser, a second
// copy of the program), which is over in seconds; so a refused row is not
// dropped but retried. When the oldest unwritten row still fails
// `give_up_after` after its first failure, the log is failed: half a minute
// rides out a passing lock (about six attempts of `busy_timeout` each on a
// locked file) and still tells the trader soon that orders are not being
// recorded. A limit in time rather than in attempts, because attempts follow
// the flow of orders: a burst of order lists would use up a count of instant
// failures (a full disk) within a second, a quiet hour would never reach it.
struct OrderLogRetry {
    // While rows wait for a retry and no orders arrive, retry this often.
    // Orders that arrive retry at once (the unwritten rows go first).
    std::chrono::milliseconds retry_every{1000};
    // A row still failing this long after its first failure fails the log.
    std::chrono::milliseconds give_up_after{30000};
    // How long one insert waits on a database another connection has locked.
    std::chrono::milliseconds busy_timeout{5000};
};

// The thread body: creates the database directory, opens the database (WAL,
// busy timeout as `retry` says), creates the table and writes every Orders
// message until Shutdown or until every sender is gone.
//
// Rows are written in the order they arrived. A setup failure ends it at once
// with that error. A failed insert keeps that row and every row after it
// unwritten; they are tried again before the next message's rows (or after
// `retry.retry_every` without one), so the table's order of states stays the
// order they were reported in. Each distinct order state is written once,
// also across a retry (see rows_to_write in the .cpp). On Shutdown or a
// closed channel the unwritten rows get one last attempt at once.
//
// The result is success when every row was written, otherwise the insert
// error that ended it (given up, or the last attempt failed). `unwritten`,
// when given, is kept at the number of rows waiting for a retry.
Status logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events,
                     const OrderLogRetry& retry = {}, std::atomic<std::size_t>* unwritten = nullptr);

// The application's handle to a running logger. Cheap to move; dropping the
// last handle closes the channel, which also ends the thread.
class OrderLogger {
public:
    // Starts the "order-logger" thread on order_log_path().
    static Result<OrderLogger> start();
    // Same, on an explicit database file and retry rule.
    static Result<OrderLogger> start(const std::filesystem::path& db_path, const OrderLogRetry& retry = {});
    // A front over a channel read by someone else (no thread): for tests and
    // benchmarks that look at the messages themselves.
    static OrderLogger attach(Sender<LogEvent> sender);

    // Queues a copy of the orders under the account id. An empty list sends
    // nothing; a logger whose thread has ended drops the message. Never
    // blocks and never touches the disk.
    void log_orders(std::string_view account_id, const std::vector<Order>& orders) const;

    // Tells the thread to stop once the messages queued so far are written
    // (rows waiting for a retry get their last attempt then).
    void shutdown() const;

    // shutdown(), then waits at most `bound` for the thread to end. True when
    // it ended in time (every queued order was handled; outcome() says
    // whether all were written). For program exit, where a detached thread
    // would otherwise lose the queue.
    bool shutdown_and_wait(std::chrono::milliseconds bound) const;

    // Waits at most `bound` for the thread to end; true when it has.
    bool wait_finished(std::chrono::milliseconds bound) const;

    // Messages queued and not yet taken by the thread (the one being
    // written is not counted). A snapshot, for watching the thread keep pace.
    std::size_t queued() const { return sender_.queued(); }

    // Rows the database refused so far and that wait for a retry: nonzero
    // while the log is behind. A snapshot; 0 for an attached logger.
    std::size_t unwritten() const;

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
