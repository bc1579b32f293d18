// What the order log writes: one row per (order_id, version), the column
// values, raw_json, a refused order among good ones, lists that queued up
// behind each other, and orders still queued when the application shuts the
// logger down at exit.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "order_logger.h"
#include "quorvane/json.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr auto WAIT = std::chrono::milliseconds(10000);

Order make_order(std::optional<std::string> id, std::optional<int64_t> version, std::string instrument = "AAPL",
                 std::string status = "WORKING") {
    Order order;
    order.orderId = std::move(id);
    order.version = version;
    order.instrument = std::move(instrument);
    order.status = std::move(status);
    return order;
}

// One row as the test reads it back; absent optionals are SQL NULL.
struct Row {
    int64_t id = 0;
    std::string logged_at;
    std::optional<std::string> account_id, order_id, order_chain_id;
    std::optional<int64_t> version;
    std::optional<std::string> instrument, side, order_type, status;
    std::optional<int64_t> final_status;
    std::optional<double> quantity, limit_price, average_price, filled_quantity;
    std::optional<std::string> tif, issue_time, transaction_time, raw_json;
};

std::optional<std::string> text(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getString();
}
std::optional<int64_t> integer(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    EXPECT_EQ(c.getType(), SQLite::INTEGER) << c.getName();
    return c.getInt64();
}
std::optional<double> real(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    EXPECT_EQ(c.getType(), SQLite::FLOAT) << c.getName();
    return c.getDouble();
}

class OrderRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orderlog-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        db_path_ = dir_ / "data" / "quorvane" / "orders.db";  // directories made by the logger
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts a logger, sends one message per list and waits for it to finish.
    void log_messages(const std::vector<std::vector<Order>>& messages, const std::string& account = "ACC-1") {
        auto logger = OrderLogger::start(db_path_);
        ASSERT_TRUE(logger.ok());
        for (const auto& orders : messages) logger->log_orders(account, orders);
        ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
        last_outcome_ = logger->outcome();
    }

    std::vector<Row> rows() const { return rows_of(db_path_); }

    static std::vector<Row> rows_of(const fs::path& path) {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT id, logged_at, account_id, order_id, order_chain_id, version, instrument, "
                                "side, order_type, status, final_status, quantity, limit_price, average_price, "
                                "filled_quantity, tif, issue_time, transaction_time, raw_json FROM orders ORDER BY id");
        std::vector<Row> out;
        while (query.executeStep()) {
            Row r;
            r.id = query.getColumn(0).getInt64();
            r.logged_at = query.getColumn(1).getString();
            r.account_id = text(query.getColumn(2));
            r.order_id = text(query.getColumn(3));
            r.order_chain_id = text(query.getColumn(4));
            r.version = integer(query.getColumn(5));
            r.instrument = text(query.getColumn(6));
            r.side = text(query.getColumn(7));
            r.order_type = text(query.getColumn(8));
            r.status = text(query.getColumn(9));
            r.final_status = integer(query.getColumn(10));
            r.quantity = real(query.getColumn(11));
            r.limit_price = real(query.getColumn(12));
            r.average_price = real(query.getColumn(13));
            r.filled_quantity = real(query.getColumn(14));
            r.tif = text(query.getColumn(15));
            r.issue_time = text(query.getColumn(16));
            r.transaction_time = text(query.getColumn(17));
            r.raw_json = text(query.getColumn(18));
            out.push_back(std::move(r));
        }
        return out;
    }

    fs::path dir_;
    fs::path db_path_;
    std::optional<Status> last_outcome_;
};

TEST_F(OrderRowsTest, ColumnsCarryTheOrderAndTheMessageAccount) {
    Order full;
    full.account = "OWN-ACCOUNT";  // not stored: the message's account id is
    full.orderId = "123456789";
    full.orderCode = "OC-1";
    full.version = 3;
    full.clientOrderId = "cl-1";
    full.actionCode = "NEW";
    full.legCount = 1;
    full.type = "LIMIT";
    full.instrument = "MSFT";
    full.status = "PARTIALLY_FILLED";
    full.finalStatus = false;
    full.side = "BUY";
    full.tif = "DAY";
    full.legs = std::vector<OrderLeg>{OrderLeg{"MSFT", "OPEN", 410.5, 1.0, 100.0, 40.0, 60.0, 410.25}};
    full.issueTime = "2026-12-15T14:30:00Z";
    full.transactionTime = "2026-12-15T14:30:05Z";
    full.orderChainId = "987";
    full.quantity = 100.0;
    full.limitPrice = 410.5;
    full.averagePrice = 410.25;
    full.filledQuantity = 40.0;
    full.remainingQuantity = 60.0;
    full.timeInForce = "DAY";
    full.instruments = Json::parse(R"({"MSFT":{"id":1}})");
    full.createdTime = 1700000000000;
    full.modifiedTime = 1700000001000;
    full.lastFillTime = 1700000002000;

    Order bare;  // every member absent
    Order non_finite = make_order("NF", 1);
    non_finite.limitPrice = std::numeric_limits<double>::infinity();
    non_finite.quantity = std::nan("");

    log_messages({{full, bare, non_finite}});
    ASSERT_TRUE(last_outcome_ && last_outcome_->ok());
    const auto got = rows();
    ASSERT_EQ(got.size(), 3u);

    const Row& r = got[0];
    EXPECT_TRUE(std::regex_match(r.logged_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << r.logged_at;
    EXPECT_EQ(r.account_id, "ACC-1");
    EXPECT_EQ(r.order_id, "123456789");
    EXPECT_EQ(r.order_chain_id, "987");
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.instrument, "MSFT");
    EXPECT_EQ(r.side, "BUY");
    EXPECT_EQ(r.order_type, "LIMIT");
    EXPECT_EQ(r.status, "PARTIALLY_FILLED");
    EXPECT_EQ(r.final_status, 0);
    EXPECT_EQ(r.quantity, 100.0);
    EXPECT_EQ(r.limit_price, 410.5);
    EXPECT_EQ(r.average_price, 410.25);
    EXPECT_EQ(r.filled_quantity, 40.0);
    EXPECT_EQ(r.tif, "DAY");
    EXPECT_EQ(r.issue_time, "2026-12-15T14:30:00Z");
    EXPECT_EQ(r.transaction_time, "2026-12-15T14:30:05Z");
    ASSERT_TRUE(r.raw_json);
    EXPECT_EQ(*r.raw_json, order_to_json(full));
    const Json raw = Json::parse(*r.raw_json);
    EXPECT_EQ(raw.size(), 23u);
    EXPECT_EQ(raw["remainingQuantity"], 60.0);  // no column of its own, only here
    EXPECT_EQ(raw["account"], "OWN-ACCOUNT");
    for (const char* key : {"instruments", "createdTime", "modifiedTime", "lastFillTime"}) {
        EXPECT_FALSE(raw.contains(key)) << key;
        EXPECT_EQ(r.raw_json->find(key), std::string::npos) << key;
    }

    // Absent members are NULL; the account id is still the message's.
    const Row& b = got[1];
    EXPECT_EQ(b.account_id, "ACC-1");
    EXPECT_FALSE(b.order_id || b.order_chain_id || b.version || b.instrument || b.side || b.order_type ||
                 b.status || b.final_status || b.quantity || b.limit_price || b.average_price ||
                 b.filled_quantity || b.tif || b.issue_time || b.transaction_time);
    ASSERT_TRUE(b.raw_json);
    const Json bare_raw = Json::parse(*b.raw_json);
    EXPECT_EQ(bare_raw.size(), 23u);
    for (const auto& [key, value] : bare_raw.items()) EXPECT_TRUE(value.is_null()) << key;

    const Json nf_raw = Json::parse(*got[2].raw_json);
    EXPECT_TRUE(nf_raw["limitPrice"].is_null());
    EXPECT_TRUE(nf_raw["quantity"].is_null());
}

TEST_F(OrderRowsTest, FinalStatusIsOneZeroOrNull) {
    const std::pair<std::optional<bool>, std::optional<int64_t>> cases[] = {
        {true, 1}, {false, 0}, {std::nullopt, std::nullopt}};
    std::vector<Order> orders;
    for (const auto& [flag, _] : cases) {
        orders.push_back(make_order("F" + std::to_string(orders.size()), 1));
        orders.back().finalStatus = flag;
    }
    log_messages({orders});
    const auto got = rows();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].final_status, cases[i].second) << i;
}

TEST_F(OrderRowsTest, EmptyAccountIdIsStoredAsEmptyText) {
    log_messages({{make_order("E1", 1)}}, "");
    const auto got = rows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].account_id, std::optional<std::string>(""));
}

TEST_F(OrderRowsTest, SameIdAndVersionReplacesNewVersionAdds) {
    log_messages({
        {make_order("A", 1, "AAPL", "WORKING")},
        {make_order("A", 1, "AAPL", "FILLED")},  // replaces the row above
        {make_order("A", 2, "AAPL", "CANCELED")},  // history of versions is kept
        {make_order("B", 1, "MSFT", "WORKING")},
    });
    const auto got = rows();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].order_id, "A");
    EXPECT_EQ(got[0].version, 1);
    EXPECT_EQ(got[0].status, "FILLED");
    EXPECT_EQ(got[1].version, 2);
    EXPECT_EQ(got[1].status, "CANCELED");
    EXPECT_EQ(got[2].order_id, "B");

    // The key survives a restart of the logger on the same file.
    log_messages({{make_order("A", 2, "AAPL", "EXPIRED")}});
    const auto again = rows();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again.back().order_id, "A");
    EXPECT_EQ(again.back().status, "EXPIRED");
}

TEST_F(OrderRowsTest, MissingIdOrVersionNeverConflicts) {
    const Order no_id = make_order(std::nullopt, 1);
    const Order no_version = make_order("N", std::nullopt);
    log_messages({{no_id, no_version}, {no_id, no_version}, {no_id}});
    EXPECT_EQ(rows().size(), 5u);
}

// The table the logger creates is the documented one, byte for byte (SQLite
// keeps the statement text minus "IF NOT EXISTS" and the final semicolon).
TEST_F(OrderRowsTest, CreatesTheDocumentedTableInWalMode) {
    log_messages({{make_order("S", 1)}});
    SQLite::Database db(db_path_.string(), SQLite::OPEN_READONLY);
    const std::string sql = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'orders'").getString();
    EXPECT_EQ(sql,
              "CREATE TABLE orders (\n"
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
              "        )");
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// An order the database refuses is never skipped: the orders after it wait
// behind it, so the table keeps the order of reports. Refused to the end, it
// and everything behind it stay unwritten and the thread reports the failure
// (the application then tells the trader that the log is not being kept).
TEST_F(OrderRowsTest, AnOrderRefusedToTheEndHoldsBackTheOrdersAfterIt) {
    log_messages({{make_order("setup", 1)}});
    {
        SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM orders");
        db.exec(
            "CREATE TRIGGER refuse_bad BEFORE INSERT ON orders WHEN NEW.instrument = 'BAD' "
            "BEGIN SELECT RAISE(ABORT, 'bad instrument'); END");
    }
    log_messages({{make_order("1", 1), make_order("2", 1), make_order("3", 1, "BAD"), make_order("4", 1),
                   make_order("5", 1)},
                  {make_order("6", 1)}});
    std::vector<std::string> ids;
    for (const Row& r : rows()) ids.push_back(*r.order_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
    ASSERT_TRUE(last_outcome_);
    ASSERT_FALSE(last_outcome_->ok());
    EXPECT_EQ(last_outcome_->error().message(), "Failed to insert order: bad instrument");
}

TEST_F(OrderRowsTest, QueuedOrdersAreWrittenBeforeShutdownReturns) {
    constexpr int MESSAGES = 50, PER_MESSAGE = 8;
    auto logger = OrderLogger::start(db_path_);
    ASSERT_TRUE(logger.ok());
    for (int m = 0; m < MESSAGES; ++m) {
        std::vector<Order> orders;
        for (int i = 0; i < PER_MESSAGE; ++i) orders.push_back(make_order(fmt::format("{}-{}", m, i), 1));
        logger->log_orders("ACC", orders);
    }
    ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
    logger->log_orders("ACC", {make_order("late", 1)});  // after the thread ended: dropped, no harm
    EXPECT_EQ(rows().size(), static_cast<size_t>(MESSAGES * PER_MESSAGE));
}

// The exit path of the program: queue, shut down with a bound, exit. Without
// the wait the process would end with the queue still in memory.
TEST_F(OrderRowsTest, QueuedOrdersSurviveProcessExit) {
    // "fast" forks this process, so the child writes to this test's directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    constexpr int ORDERS = 400;
    const fs::path path = db_path_;
    EXPECT_EXIT(
        {
            auto logger = OrderLogger::start(path);
            if (!logger.ok()) std::_Exit(3);
            for (int i = 0; i < ORDERS; ++i) logger->log_orders("ACC", {make_order(std::to_string(i), 1)});
            std::exit(logger->shutdown_and_wait(std::chrono::milliseconds(5000)) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(rows().size(), static_cast<size_t>(ORDERS));
}

// The thread body on its own: a channel whose senders are all gone is the
// other way to stop, again after the queued messages.
TEST_F(OrderRowsTest, ClosedChannelEndsTheThreadAfterTheQueue) {
    auto [sender, receiver] = make_channel<LogEvent>();
    sender.send(LogEvent{LogEvent::Orders{"ACC", {make_order("C1", 1), make_order("C2", 1)}}});
    { auto drop = std::move(sender); }
    EXPECT_TRUE(logger_thread(db_path_, std::move(receiver)).ok());
    EXPECT_EQ(rows().size(), 2u);
}

// Runs the thread body on messages that are all queued before it starts, so
// it takes them together, followed by a Shutdown.
Status log_queued_together(const fs::path& path, const std::vector<LogEvent::Orders>& messages) {
    auto [sender, receiver] = make_channel<LogEvent>();
    for (const auto& message : messages) sender.send(LogEvent{message});
    sender.send(LogEvent{LogEvent::Shutdown{}});
    return logger_thread(path, std::move(receiver));
}

// Lists that queued up while the thread was busy (the platform sends the
// whole order list on every change) are written as if one by one: the same
// rows, in the same order, each key holding its last report and the account
// of the message that carried it. Each order state is written once, so the
// row ids run without the gaps that replaced rows leave.
TEST_F(OrderRowsTest, ListsQueuedTogetherEndAsIfWrittenOneByOne) {
    const Order no_id = make_order(std::nullopt, 1, "TSLA");
    const std::vector<LogEvent::Orders> messages = {
        {"ACC-X", {make_order("A", 1, "AAPL", "WORKING"), make_order("B", 1, "MSFT")}},
        {"ACC-Y", {make_order("A", 1, "AAPL", "FILLED"), make_order("A", 2, "AAPL", "WORKING"), no_id}},
        {"ACC-Z", {make_order("B", 1, "MSFT"), make_order("A", 2, "AAPL", "CANCELED"), no_id, make_order("C", 1)}},
        {"ACC-Z", {make_order("C", 1, "AMD", "FILLED")}},
    };
    const fs::path one_by_one = dir_ / "one_by_one.db";
    for (const auto& message : messages) ASSERT_TRUE(log_queued_together(one_by_one, {message}).ok());
    ASSERT_TRUE(log_queued_together(db_path_, messages).ok());

    const auto expected = rows_of(one_by_one);
    const auto got = rows();
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].account_id, expected[i].account_id);
        EXPECT_EQ(got[i].order_id, expected[i].order_id);
        EXPECT_EQ(got[i].version, expected[i].version);
        EXPECT_EQ(got[i].instrument, expected[i].instrument);
        EXPECT_EQ(got[i].status, expected[i].status);
        EXPECT_EQ(got[i].raw_json, expected[i].raw_json);
        EXPECT_EQ(got[i].id, static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(got[0].order_id, "A");  // written last in the second message
    EXPECT_EQ(got[0].account_id, "ACC-Y");
    EXPECT_EQ(got[1].order_id, std::nullopt);
    EXPECT_EQ(got[2].order_id, "B");  // its last report came in the third message
    EXPECT_EQ(got[2].account_id, "ACC-Z");
    EXPECT_EQ(got[5].instrument, "AMD");
}

// A Shutdown among the queued messages still ends the thread there: what was
// queued behind it is not written.
TEST_F(OrderRowsTest, ShutdownAmongQueuedListsStopsThere) {
    auto [sender, receiver] = make_channel<LogEvent>();
    sender.send(LogEvent{LogEvent::Orders{"ACC", {make_order("S1", 1), make_order("S2", 1)}}});
    sender.send(LogEvent{LogEvent::Orders{"ACC", {make_order("S1", 2)}}});
    sender.send(LogEvent{LogEvent::Shutdown{}});
    sender.send(LogEvent{LogEvent::Orders{"ACC", {make_order("late", 1)}}});
    EXPECT_TRUE(logger_thread(db_path_, std::move(receiver)).ok());
    std::vector<std::string> ids;
    for (const Row& r : rows()) ids.push_back(fmt::format("{}/{}", *r.order_id, *r.version));
    EXPECT_EQ(ids, (std::vector<std::string>{"S1/1", "S2/1", "S1/2"}));
}

}  // namespace
}  // namespace quorvane
