// Rows the database refuses: kept and retried in order, written once, given
// up only past the time limit (which fails the log for the application to
// see), and given a last attempt when the logger is shut down. Failures come
// from a real database file: a trigger that refuses the next N inserts (the
// count it leaves in the file tells the test an attempt was made), or a
// second connection holding the write lock.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "order_logger.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;

constexpr auto WAIT = milliseconds(10000);

// Retries only when orders arrive or at shutdown, and never gives up: each
// attempt in these tests is one the test caused.
constexpr OrderLogRetry ON_DEMAND{hours(1), hours(1), milliseconds(5000)};

Order make_order(std::optional<std::string> id, std::optional<int64_t> version, std::string status = "WORKING") {
    Order order;
    order.orderId = std::move(id);
    order.version = version;
    order.instrument = "AAPL";
    order.status = std::move(status);
    return order;
}

// Polls `condition` until it holds or WAIT has passed; for waiting on the
// logger thread, never for measuring it.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + WAIT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

class OrderLogRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orderlog-retry-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        db_path_ = dir_ / "orders.db";
        // A first logger creates the table; the refusing trigger goes on it.
        auto logger = OrderLogger::start(db_path_);
        ASSERT_TRUE(logger.ok());
        ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
        ASSERT_TRUE(logger->outcome()->ok());
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE test_switch (fail INTEGER NOT NULL, order_id TEXT)");
        db.exec("INSERT INTO test_switch VALUES (0, NULL)");
        // RAISE(FAIL) keeps the count's update while refusing the row, so the
        // count left says how many attempts were made.
        db.exec(
            "CREATE TRIGGER injected_failure BEFORE INSERT ON orders "
            "WHEN (SELECT fail FROM test_switch) > 0 "
            "AND ((SELECT order_id FROM test_switch) IS NULL OR NEW.order_id IS (SELECT order_id FROM test_switch)) "
            "BEGIN UPDATE test_switch SET fail = fail - 1; SELECT RAISE(FAIL, 'injected'); END");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The next `count` inserts (of `order_id` only, when given) fail.
    void refuse_next(int count, std::optional<std::string> order_id = std::nullopt) {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement set(db, "UPDATE test_switch SET fail = ?, order_id = ?");
        set.bind(1, count);
        if (order_id) set.bind(2, *order_id);
        else set.bind(2);
        set.exec();
    }
    int refusals_left() const {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT fail FROM test_switch").getInt();
    }

    // Each row as "id account order/version status", in id order.
    static std::vector<std::string> rows_of(const fs::path& path) {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT id, account_id, order_id, version, status FROM orders ORDER BY id");
        std::vector<std::string> out;
        while (query.executeStep()) {
            auto or_dash = [&](int column) {
                return query.getColumn(column).isNull() ? std::string("-") : query.getColumn(column).getString();
            };
            out.push_back(fmt::format("{} {} {}/{} {}", query.getColumn(0).getInt64(), or_dash(1), or_dash(2),
                                      or_dash(3), or_dash(4)));
        }
        return out;
    }
    std::vector<std::string> rows() const { return rows_of(db_path_); }

    fs::path dir_;
    fs::path db_path_;
};

// A refused row is written by the next list's pass, before that list's rows,
// exactly once.
TEST_F(OrderLogRetryTest, RefusedRowsAreWrittenBeforeTheNextList) {
    refuse_next(1);
    auto logger = OrderLogger::start(db_path_, ON_DEMAND);
    ASSERT_TRUE(logger.ok());
    logger->log_orders("ACC", {make_order("1", 1), make_order("2", 1)});
    ASSERT_TRUE(eventually([&] { return refusals_left() == 0 && logger->unwritten() == 2; }));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(logger->outcome());  // still running: a refusal is not a failed log

    logger->log_orders("ACC", {make_order("3", 1), make_order(std::nullopt, 1)});
    ASSERT_TRUE(eventually([&] { return rows().size() == 4; }));  // before any shutdown
    EXPECT_EQ(logger->unwritten(), 0u);
    ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
    EXPECT_TRUE(logger->outcome()->ok());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC 1/1 WORKING", "2 ACC 2/1 WORKING", "3 ACC 3/1 WORKING",
                                                "4 ACC -/1 WORKING"}));
}

// A refusal in the middle of a list, refused again on the retry, while the
// next lists report some of the waiting states again: the table ends as if
// the lists had been written one by one with no refusal. Each state is one
// row holding its last report (and that report's account), the row without
// id is written once, and the ids run without gaps: no row was written and
// then replaced.
TEST_F(OrderLogRetryTest, ARetryLeavesTheTableAsIfNothingFailed) {
    refuse_next(2, "K2");
    auto logger = OrderLogger::start(db_path_, ON_DEMAND);
    ASSERT_TRUE(logger.ok());
    logger->log_orders("ACC-X", {make_order("K1", 1), make_order("K2", 1), make_order(std::nullopt, 1),
                                 make_order("K3", 1)});
    ASSERT_TRUE(eventually([&] { return refusals_left() == 1 && logger->unwritten() == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC-X K1/1 WORKING"}));

    // Newer reports of K2/1 and K3/1 take the place of the waiting ones; the
    // row without id, reported before them, goes in first.
    logger->log_orders("ACC-Y", {make_order("K2", 1, "FILLED"), make_order("K3", 1), make_order("K4", 1)});
    ASSERT_TRUE(eventually([&] { return refusals_left() == 0 && logger->unwritten() == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC-X K1/1 WORKING", "2 ACC-X -/1 WORKING"}));

    logger->log_orders("ACC-Z", {make_order("K4", 1, "CANCELED"), make_order("K1", 2)});
    ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
    EXPECT_TRUE(logger->outcome()->ok());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC-X K1/1 WORKING", "2 ACC-X -/1 WORKING",
                                                "3 ACC-Y K2/1 FILLED", "4 ACC-Y K3/1 WORKING",
                                                "5 ACC-Z K4/1 CANCELED", "6 ACC-Z K1/2 WORKING"}));
}

// A row that keeps failing fails the log once the limit has passed, after
// retries made without new orders. The error is the thread's outcome, which
// the application shows; later orders are dropped without harm.
TEST_F(OrderLogRetryTest, RowsStillFailingPastTheLimitFailTheLog) {
    constexpr int MANY = 1000000;
    refuse_next(MANY);
    auto logger = OrderLogger::start(db_path_, OrderLogRetry{milliseconds(10), milliseconds(200), milliseconds(5000)});
    ASSERT_TRUE(logger.ok());
    logger->log_orders("ACC", {make_order("1", 1)});
    ASSERT_TRUE(logger->wait_finished(WAIT));
    const auto outcome = logger->outcome();
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().message(), "Failed to insert order: injected");
    EXPECT_LE(refusals_left(), MANY - 2);  // the first failure never gives up at once
    EXPECT_TRUE(rows().empty());

    logger->log_orders("ACC", {make_order("2", 1)});
    EXPECT_TRUE(logger->shutdown_and_wait(milliseconds(0)));
}

// On shutdown the waiting rows get their last attempt at once, not after the
// retry interval: the exit's bounded wait sees them written, or sees the
// error when the database still refuses them.
TEST_F(OrderLogRetryTest, WaitingRowsGetALastAttemptOnShutdown) {
    struct Case {
        const char* name;
        int refusals;  // the first pass always uses one
        bool written;
    };
    for (const Case c : {Case{"accepted at the last attempt", 1, true}, Case{"refused again", 2, false}}) {
        SCOPED_TRACE(c.name);
        {
            SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM orders");
        }
        refuse_next(c.refusals);
        auto logger = OrderLogger::start(db_path_, ON_DEMAND);
        ASSERT_TRUE(logger.ok());
        logger->log_orders("ACC", {make_order("1", 1), make_order("2", 1)});
        ASSERT_TRUE(eventually([&] { return refusals_left() == c.refusals - 1 && logger->unwritten() == 2; }));

        ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
        const auto outcome = logger->outcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok(), c.written);
        EXPECT_EQ(refusals_left(), 0);
        EXPECT_EQ(rows().size(), c.written ? 2u : 0u);
    }
}

// The thread body alone: a channel closed with rows waiting is the other way
// to stop, with the same last attempt.
TEST_F(OrderLogRetryTest, ClosedChannelGivesWaitingRowsALastAttempt) {
    refuse_next(1);
    auto [sender, receiver] = make_channel<LogEvent>();
    sender.send(LogEvent{LogEvent::Orders{"ACC", {make_order("C1", 1), make_order("C2", 1)}}});
    { auto drop = std::move(sender); }
    EXPECT_TRUE(logger_thread(db_path_, std::move(receiver), ON_DEMAND).ok());
    EXPECT_EQ(refusals_left(), 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC C1/1 WORKING", "2 ACC C2/1 WORKING"}));
}

// Another process holding the database past the busy timeout is the likely
// cause in practice: the rows wait and go in once the lock is gone; a lock
// that outlasts the limit fails the log with SQLite's own words for it.
TEST_F(OrderLogRetryTest, ALockedDatabaseIsRetriedNotDropped) {
    const OrderLogRetry short_busy{hours(1), hours(1), milliseconds(20)};
    auto logger = OrderLogger::start(db_path_, short_busy);
    ASSERT_TRUE(logger.ok());
    logger->log_orders("ACC", {make_order("before", 1)});  // set up and writing before the lock
    ASSERT_TRUE(eventually([&] { return rows().size() == 1; }));

    auto holder = std::make_unique<SQLite::Database>(db_path_.string(), SQLite::OPEN_READWRITE);
    holder->exec("BEGIN IMMEDIATE");
    logger->log_orders("ACC", {make_order("during", 1)});
    ASSERT_TRUE(eventually([&] { return logger->unwritten() == 1; }));
    holder->exec("COMMIT");
    holder.reset();

    logger->log_orders("ACC", {make_order("after", 1)});
    ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
    EXPECT_TRUE(logger->outcome()->ok());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 ACC before/1 WORKING", "2 ACC during/1 WORKING",
                                                "3 ACC after/1 WORKING"}));

    // The same lock held past the limit (here: the first failure).
    auto impatient = OrderLogger::start(db_path_, OrderLogRetry{hours(1), milliseconds(0), milliseconds(20)});
    ASSERT_TRUE(impatient.ok());
    impatient->log_orders("ACC", {make_order("warm-up", 1)});
    ASSERT_TRUE(eventually([&] { return rows().size() == 4; }));
    SQLite::Database lock(db_path_.string(), SQLite::OPEN_READWRITE);
    lock.exec("BEGIN IMMEDIATE");
    impatient->log_orders("ACC", {make_order("locked out", 1)});
    ASSERT_TRUE(impatient->wait_finished(WAIT));
    lock.exec("ROLLBACK");
    const auto outcome = impatient->outcome();
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().message(), "Failed to insert order: database is locked");
}

}  // namespace
}  // namespace quorvane
