// The logger's front and its failures: where the database lives, what
// log_orders sends, and a database that cannot be used leaving the
// application's calls working.
#include <gtest/gtest.h>

#include <poll.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "order_logger.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr auto WAIT = std::chrono::milliseconds(10000);

Order make_order(std::string id) {
    Order order;
    order.orderId = std::move(id);
    order.version = 1;
    return order;
}

// Sets HOME for one test and puts the old value back.
class HomeGuard {
public:
    HomeGuard() {
        if (const char* home = std::getenv("HOME")) saved_ = home;
    }
    ~HomeGuard() {
        if (saved_) ::setenv("HOME", saved_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

TEST(OrderLogPathTest, FollowsHomeOrFallsBackToTheWorkingDirectory) {
    HomeGuard guard;
    ::setenv("HOME", "/home/trader", 1);
    EXPECT_EQ(order_log_path(), fs::path("/home/trader/.local/share/quorvane/orders.db"));
    ::setenv("HOME", "/home/tr\xc3\xa4" "der", 1);  // valid UTF-8 is kept
    EXPECT_EQ(order_log_path(), fs::path("/home/tr\xc3\xa4" "der/.local/share/quorvane/orders.db"));
    for (const char* bad : {"/home/\xff", "/home/\xc3", "/home/\xed\xa0\x80", "/home/\xc0\xaf"}) {
        ::setenv("HOME", bad, 1);
        EXPECT_EQ(order_log_path(), fs::path("./.local/share/quorvane/orders.db")) << bad;
    }
    ::unsetenv("HOME");
    EXPECT_EQ(order_log_path(), fs::path("./.local/share/quorvane/orders.db"));
}

TEST(LogOrdersTest, SendsOneCopyPerNonEmptyListAndShutdownAfterIt) {
    auto [sender, receiver] = make_channel<LogEvent>();
    const OrderLogger logger = OrderLogger::attach(std::move(sender));

    logger.log_orders("ACC-1", {});
    LogEvent event;
    EXPECT_EQ(receiver.try_recv(event), RecvStatus::Empty);  // an empty list sends nothing

    std::vector<Order> orders = {make_order("1"), make_order("2"), make_order("3")};
    logger.log_orders("ACC-1", orders);
    orders[0].status = "CHANGED";  // the caller keeps its own orders
    logger.shutdown();

    ASSERT_EQ(receiver.try_recv(event), RecvStatus::Value);
    const auto* sent = std::get_if<LogEvent::Orders>(&event.value);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->account_id, "ACC-1");
    ASSERT_EQ(sent->orders.size(), 3u);
    EXPECT_EQ(sent->orders[0].orderId, "1");
    EXPECT_FALSE(sent->orders[0].status);
    EXPECT_EQ(sent->orders[2].orderId, "3");

    ASSERT_EQ(receiver.try_recv(event), RecvStatus::Value);
    EXPECT_TRUE(std::holds_alternative<LogEvent::Shutdown>(event.value));
    EXPECT_EQ(receiver.try_recv(event), RecvStatus::Empty);
}

// A database that cannot be set up ends the thread with its reason; the
// application's calls keep working and drop the orders.
class UnusableDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orderlog-bad-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    void write_file(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    fs::path dir_;
};

TEST_F(UnusableDatabaseTest, SetupFailuresEndTheThreadAndLeaveLogOrdersWorking) {
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;  // returns the database path to use
        const char* reason;                 // start of the thread's error text
    };
    const std::vector<Case> cases = {
        // A regular file where a directory must be: even root cannot create it.
        {"parent is a file",
         [&] {
             write_file(dir_ / "plain", "x");
             return dir_ / "plain" / "quorvane" / "orders.db";
         },
         "Failed to create DB directory: "},
        {"database path is a directory",
         [&] {
             fs::create_directories(dir_ / "isdir.db");
             return dir_ / "isdir.db";
         },
         "Failed to open orders DB: "},
        {"file is not a database",
         [&] {
             write_file(dir_ / "garbage.db", std::string(4096, 'g'));
             return dir_ / "garbage.db";
         },
         "Failed to set WAL mode: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto logger = OrderLogger::start(c.prepare());
        ASSERT_TRUE(logger.ok());
        ASSERT_TRUE(logger->wait_finished(WAIT));
        const auto outcome = logger->outcome();
        ASSERT_TRUE(outcome && !outcome->ok());
        EXPECT_EQ(outcome->error().message().rfind(c.reason, 0), 0u) << outcome->error().message();
        // The end wakes the main loop's wait once.
        pollfd ended{logger->wake_fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 0), 1);
        logger->clear_wake();
        EXPECT_EQ(::poll(&ended, 1, 0), 0);

        logger->log_orders("ACC", {make_order("1"), make_order("2")});  // dropped, never blocks
        EXPECT_TRUE(logger->shutdown_and_wait(std::chrono::milliseconds(0)));
    }
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The order history is the trader's own: the database, its -wal and -shm
// files and the folders made for them are private whatever the umask, and a
// database an older run left readable is closed up.
TEST_F(UnusableDatabaseTest, DatabaseFilesAndFoldersArePrivate) {
    struct Case {
        const char* name;
        bool existing_open_file;
    };
    for (const Case c : {Case{"fresh", false}, Case{"left open by an older run", true}}) {
        const fs::path root = dir_ / (c.existing_open_file ? "old" : "new");
        const fs::path db = root / "share" / "quorvane" / "orders.db";
        if (c.existing_open_file) {
            fs::create_directories(db.parent_path());
            write_file(db, "");
            fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        }
        const mode_t old_umask = ::umask(022);
        auto logger = OrderLogger::start(db);
        ::umask(old_umask);
        ASSERT_TRUE(logger.ok()) << c.name;
        logger->log_orders("ACC", {make_order("1")});
        // The connection stays open until shutdown, so the -wal and -shm
        // files exist once the row is written.
        const auto until = std::chrono::steady_clock::now() + WAIT;
        std::error_code ec;
        while (!(fs::exists(db.string() + "-wal", ec) && fs::file_size(db.string() + "-wal", ec) > 0) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(mode_of(db), 0600u) << c.name;
        EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u) << c.name;
        EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u) << c.name;
        if (!c.existing_open_file) {
            EXPECT_EQ(mode_of(root / "share"), 0700u);
            EXPECT_EQ(mode_of(root / "share" / "quorvane"), 0700u);
        }
        ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
        EXPECT_TRUE(logger->outcome()->ok()) << c.name;
    }
}

// Permission bits stop only non-root users, so this case runs only for them.
TEST_F(UnusableDatabaseTest, ReadOnlyDatabaseWritesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
    const fs::path locked = dir_ / "locked";
    {
        auto logger = OrderLogger::start(locked / "orders.db");
        ASSERT_TRUE(logger.ok());
        ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
        ASSERT_TRUE(logger->outcome()->ok());
    }
    fs::permissions(locked / "orders.db", fs::perms::owner_read);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

    auto logger = OrderLogger::start(locked / "orders.db");
    ASSERT_TRUE(logger.ok());
    logger->log_orders("ACC", {make_order("1")});
    ASSERT_TRUE(logger->shutdown_and_wait(WAIT));
    const auto outcome = logger->outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok());
}

}  // namespace
}  // namespace quorvane
