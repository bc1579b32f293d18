#include "order_logger.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "home_dir.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "quorvane/guarded_thread.h"
#include "quorvane/private_files.h"
#include "quorvane/json.h"

namespace quorvane {

namespace {

constexpr const char* CREATE_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS orders (\n"
    "            id               INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            account_id       TEXT,\n"
    "            order_id         TEXT,\n"
    "            order_chain_id   TEXT,\n"
    "            version          INTEGER,\n"
    "            instrument       TEXT,\n"
    "            side             TEXT,\n"
    "            order_type       TEXT,\n"
    "            status           TEXT,\n"
    "            final_status     INTEGER,\n"
    "            quantity         REAL,\n"
    "            limit_price      REAL,\n"
    "            average_price    REAL,\n"
    "            filled_quantity  REAL,\n"
    "            tif              TEXT,\n"
    "            issue_time       TEXT,\n"
    "            transaction_time TEXT,\n"
    "            raw_json         TEXT,\n"
    "            UNIQUE(order_id, version)\n"
    "        );";

// Parameters ?1..?17 follow the column list in this order.
constexpr const char* INSERT_SQL =
    "INSERT OR REPLACE INTO orders (\n"
    "            account_id, order_id, order_chain_id, version,\n"
    "            instrument, side, order_type, status, final_status,\n"
    "            quantity, limit_price, average_price, filled_quantity,\n"
    "            tif, issue_time, transaction_time, raw_json\n"
    "        ) VALUES (\n"
    "            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17\n"
    "        )";

constexpr const char* THREAD_NAME = "order-logger";

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

void bind_text(sqlite3_stmt* stmt, int index, const std::optional<std::string>& value, int& rc) {
    if (rc != SQLITE_OK) return;
    rc = value ? sqlite3_bind_text(stmt, index, value->data(), static_cast<int>(value->size()), SQLITE_STATIC)
               : sqlite3_bind_null(stmt, index);
}

void bind_real(sqlite3_stmt* stmt, int index, const std::optional<double>& value, int& rc) {
    if (rc != SQLITE_OK) return;
    rc = value ? sqlite3_bind_double(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}

void bind_integer(sqlite3_stmt* stmt, int index, const std::optional<int64_t>& value, int& rc) {
    if (rc != SQLITE_OK) return;
    rc = value ? sqlite3_bind_int64(stmt, index, *value) : sqlite3_bind_null(stmt, index);
}

// The order's JSON form for raw_json; a writer failure (e.g. text that is not
// UTF-8) stores empty text rather than losing the row.
std::string raw_json_of(const Order& order) {
    try {
        return order_to_json(order);
    } catch (const std::exception&) {
        return std::string();
    }
}

// Binds the seventeen parameters and executes the prepared insert once.
Status insert_order(sqlite3* db, sqlite3_stmt* stmt, const std::string& account_id, const Order& order) {
    const std::string raw_json = raw_json_of(order);  // bound SQLITE_STATIC: must outlive the step
    int rc = sqlite3_bind_text(stmt, 1, account_id.data(), static_cast<int>(account_id.size()), SQLITE_STATIC);
    bind_text(stmt, 2, order.orderId, rc);
    bind_text(stmt, 3, order.orderChainId, rc);
    bind_integer(stmt, 4, order.version, rc);
    bind_text(stmt, 5, order.instrument, rc);
    bind_text(stmt, 6, order.side, rc);
    bind_text(stmt, 7, order.type, rc);
    bind_text(stmt, 8, order.status, rc);
    bind_integer(stmt, 9, order.finalStatus ? std::optional<int64_t>(*order.finalStatus ? 1 : 0) : std::nullopt, rc);
    bind_real(stmt, 10, order.quantity, rc);
    bind_real(stmt, 11, order.limitPrice, rc);
    bind_real(stmt, 12, order.averagePrice, rc);
    bind_real(stmt, 13, order.filledQuantity, rc);
    bind_text(stmt, 14, order.tif, rc);
    bind_text(stmt, 15, order.issueTime, rc);
    bind_text(stmt, 16, order.transactionTime, rc);
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_text(stmt, 17, raw_json.data(), static_cast<int>(raw_json.size()), SQLITE_STATIC);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    std::optional<Error> error;
    if (rc != SQLITE_DONE) error = Error::io(fmt::format("Failed to insert order: {}", sqlite3_errmsg(db)));
    // Resetting also drops the statement's hold on the SQLITE_STATIC buffers.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The row is retried after a failure, so the failed statement must have
    // left nothing behind: roll back a transaction SQLite kept open.
    if (error && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (error) return std::move(*error);
    return {};
}

// A row a failed insert left behind: own copies, since the message it came
// in is gone by the time it is retried.
struct UnwrittenRow {
    std::string account_id;
    Order order;
};

// One order to write, with the account id of the message it came in.
struct BatchRow {
    const std::string* account_id;
    const Order* order;
};

// The rows to write in one pass, in order: the rows left unwritten by the
// last pass first (they were reported earlier), then the messages handled
// together. A report of an (orderId, version) that a later report repeats is
// left out: written, it would only be replaced by the later one (INSERT OR
// REPLACE on that key), so the table ends the same, with the later report's
// values and time. Orders without orderId or version never conflict and are
// all kept.
//
// This is what lets the logger keep pace with a platform that sends the
// whole order list (every working order and the recent final ones) on each
// change: while one batch is written the lists queue up, and the next batch
// writes each distinct order state once instead of once per list. It also
// keeps a retried row from being written and then replaced when a newer
// report of the same state came in meanwhile.
std::vector<BatchRow> rows_to_write(const std::deque<UnwrittenRow>& unwritten,
                                    const std::vector<LogEvent::Orders>& batch) {
    std::vector<BatchRow> rows;
    std::size_t total = unwritten.size();
    for (const auto& message : batch) total += message.orders.size();
    rows.reserve(total);
    for (const UnwrittenRow& row : unwritten) rows.push_back({&row.account_id, &row.order});
    for (const auto& message : batch) {
        for (const Order& order : message.orders) rows.push_back({&message.account_id, &order});
    }
    if (unwritten.empty() && batch.size() <= 1) return rows;  // one list: nothing to leave out
    // Walk backwards, keeping the last report of each key.
    std::set<std::pair<std::string_view, int64_t>> seen;
    std::vector<BatchRow> kept;
    kept.reserve(rows.size());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const Order& order = *row->order;
        if (order.orderId && order.version && !seen.emplace(*order.orderId, *order.version).second) continue;
        kept.push_back(*row);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The database side of the thread: the connection and its insert statement.
class OrderTable {
public:
    explicit OrderTable(DbPtr db) : db_(std::move(db)) {}

    // Writes the rows in order, each committing on its own, and stops at the
    // first failure: the rows from the failed one on come back in
    // `unwritten`, in order, to be tried again. Going on past a failed row
    // would write later states before an earlier one, and the usual cause (a
    // locked file, a full disk) fails every row alike, each after a wait.
    // `written` counts the rows that went in.
    Status write(const std::vector<BatchRow>& rows, std::deque<UnwrittenRow>& unwritten, std::size_t& written) {
        written = 0;
        Status status = prepare();
        while (status.ok() && written < rows.size()) {
            status = insert_order(db_.get(), insert_.get(), *rows[written].account_id, *rows[written].order);
            if (status.ok()) ++written;
        }
        std::deque<UnwrittenRow> left;
        for (std::size_t i = written; i < rows.size(); ++i) left.push_back({*rows[i].account_id, *rows[i].order});
        unwritten = std::move(left);
        return status;
    }

private:
    Status prepare() {
        if (insert_) return {};
        sqlite3_stmt* raw_stmt = nullptr;
        if (sqlite3_prepare_v2(db_.get(), INSERT_SQL, -1, &raw_stmt, nullptr) != SQLITE_OK) {
            return Error::io(fmt::format("Failed to prepare insert: {}", sqlite3_errmsg(db_.get())));
        }
        insert_.reset(raw_stmt);
        return {};
    }

    DbPtr db_;
    StmtPtr insert_;  // prepared on first use, then reused for every order
};

}  // namespace

std::filesystem::path order_log_path() {
    return std::filesystem::path(tui::home_dir_or_dot()) / ".local" / "share" / "quorvane" / "orders.db";
}

Status logger_thread(const std::filesystem::path& db_path, Receiver<LogEvent> events, const OrderLogRetry& retry,
                     std::atomic<std::size_t>* unwritten_count) {
    if (db_path.has_parent_path()) {
        const std::error_code ec = create_private_directories(db_path.parent_path());
        if (ec) return Error::io(fmt::format("Failed to create DB directory: {}", ec.message()));
    }
    // The order history is private. SQLite gives its -wal and -shm files the
    // mode of the database file, so that file is made 0600 first (created
    // here when missing, tightened when an older run left it open).
    {
        const int fd = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)::fchmod(fd, 0600);
            ::close(fd);
        }
    }

    sqlite3* raw_db = nullptr;
    int rc = sqlite3_open_v2(db_path.c_str(), &raw_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbPtr db(raw_db);  // a handle comes back even on most failures; it must be closed
    if (rc != SQLITE_OK) {
        const char* message = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        return Error::io(fmt::format("Failed to open orders DB: {}", message));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
                                       retry.busy_timeout.count(), 0, std::numeric_limits<int>::max())));

    if (sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Error::io(fmt::format("Failed to set WAL mode: {}", sqlite3_errmsg(db.get())));
    }
    if (sqlite3_exec(db.get(), CREATE_TABLE_SQL, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Error::io(fmt::format("Failed to create orders table: {}", sqlite3_errmsg(db.get())));
    }

    OrderTable table(std::move(db));
    std::deque<UnwrittenRow> unwritten;  // refused rows, oldest first, tried before anything newer
    // When the first row of `unwritten` first failed (while `failing`); set
    // anew whenever a pass writes a row, so the limit counts a row that
    // makes no progress.
    bool failing = false;
    std::chrono::steady_clock::time_point failing_since{};
    LogEvent event;
    bool stop = false;
    while (!stop) {
        // With rows waiting, wake up to retry them even when no orders come.
        const RecvStatus got = unwritten.empty() ? events.recv(event) : events.recv_for(event, retry.retry_every);
        std::vector<LogEvent::Orders> batch;
        if (got == RecvStatus::Closed) {
            stop = true;
        } else if (got == RecvStatus::Value) {
            // The messages queued behind this one are written with it (see
            // rows_to_write), up to a Shutdown.
            for (bool more = true; more; more = events.try_recv(event) == RecvStatus::Value) {
                auto* orders = std::get_if<LogEvent::Orders>(&event.value);
                if (orders == nullptr) {  // Shutdown: everything queued before it is written
                    stop = true;
                    break;
                }
                batch.push_back(std::move(*orders));
            }
        }
        if (unwritten.empty() && batch.empty()) continue;  // nothing to write (or stopping with nothing left)

        std::size_t rows_written = 0;
        Status status = table.write(rows_to_write(unwritten, batch), unwritten, rows_written);
        if (unwritten_count) unwritten_count->store(unwritten.size(), std::memory_order_relaxed);
        if (status.ok()) {
            failing = false;
            continue;
        }
        // That was the last attempt: the rows left are lost with this error.
        if (stop) return status;
        const auto now = std::chrono::steady_clock::now();
        // A pass that wrote rows before failing stopped at another row: that
        // row's time starts now.
        if (!failing || rows_written > 0) failing_since = now;
        failing = true;
        if (now - failing_since >= retry.give_up_after) return status;
    }
    return {};
}

// Shared between the handle and the thread: lets the application wait for the
// thread at exit and lets tests read its result.
struct OrderLogger::Completion {
    Completion() : ended_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Completion() {
        if (ended_fd >= 0) ::close(ended_fd);
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    std::mutex mutex;
    std::condition_variable done;
    std::optional<Status> outcome;  // GUARDED_BY(mutex); set once, when the thread ends
    int ended_fd;                   // readable from the thread's end until cleared
    std::atomic<std::size_t> unwritten{0};  // rows waiting for a retry, kept by the thread
};

OrderLogger::OrderLogger(Sender<LogEvent> sender, std::shared_ptr<Completion> completion)
    : sender_(std::move(sender)), completion_(std::move(completion)) {}

Result<OrderLogger> OrderLogger::start() { return start(order_log_path()); }

Result<OrderLogger> OrderLogger::start(const std::filesystem::path& db_path, const OrderLogRetry& retry) {
    auto [sender, receiver] = make_channel<LogEvent>();
    auto completion = std::make_shared<Completion>();
    auto finish = [completion](Status status) {
        {
            std::lock_guard lock(completion->mutex);
            completion->outcome = std::move(status);
            // After the outcome, so a woken loop finds it; under the lock,
            // so whoever sees the outcome also finds the descriptor readable.
            if (completion->ended_fd >= 0) {
                const uint64_t one = 1;
                [[maybe_unused]] auto n = ::write(completion->ended_fd, &one, sizeof one);
            }
        }
        completion->done.notify_all();
    };
    // Whatever escapes the thread body still ends it with an outcome, so
    // waiting at exit never runs into its time limit for nothing.
    auto thread = start_guarded_thread(
        THREAD_NAME,
        [db_path, retry, receiver = std::move(receiver), finish, completion]() mutable {
            finish(logger_thread(db_path, std::move(receiver), retry, &completion->unwritten));
        },
        [finish](Error error) { finish(std::move(error)); });
    if (!thread.ok()) return thread.take_error();
    thread->detach();
    return OrderLogger(std::move(sender), std::move(completion));
}

OrderLogger OrderLogger::attach(Sender<LogEvent> sender) { return OrderLogger(std::move(sender), nullptr); }

void OrderLogger::log_orders(std::string_view account_id, const std::vector<Order>& orders) const {
    if (orders.empty()) return;
    // A false return means the thread has ended; the orders are dropped.
    sender_.send(LogEvent{LogEvent::Orders{std::string(account_id), orders}});
}

void OrderLogger::shutdown() const { sender_.send(LogEvent{LogEvent::Shutdown{}}); }

bool OrderLogger::shutdown_and_wait(std::chrono::milliseconds bound) const {
    shutdown();
    return wait_finished(bound);
}

bool OrderLogger::wait_finished(std::chrono::milliseconds bound) const {
    if (!completion_) return true;  // attached: no thread of ours to wait for
    std::unique_lock lock(completion_->mutex);
    return completion_->done.wait_for(lock, bound, [&] { return completion_->outcome.has_value(); });
}

int OrderLogger::wake_fd() const { return completion_ ? completion_->ended_fd : -1; }

void OrderLogger::clear_wake() const {
    if (!completion_ || completion_->ended_fd < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(completion_->ended_fd, &count, sizeof count);
}

std::size_t OrderLogger::unwritten() const {
    return completion_ ? completion_->unwritten.load(std::memory_order_relaxed) : 0;
}

std::optional<Status> OrderLogger::outcome() const {
    if (!completion_) return std::nullopt;
    std::lock_guard lock(completion_->mutex);
    return completion_->outcome;
}

}  // namespace quorvane
