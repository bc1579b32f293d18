#include "connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "quorvane/connect.h"
#include "quorvane/memory_credential_store.h"
#include "support/scripted_broker.h"

namespace quorvane::tui {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::ScriptedHandle;
namespace fs = std::filesystem;

Config minimal_config() {
    Config config;
    config.broker.base_url = "https://broker.test";
    return config;
}

// Runs the loop's intake until `done` holds or two seconds pass.
template <typename Predicate>
bool pump_until(App& app, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        process_pending(app);
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Every test gets its own HOME, so the order log of a session lands there.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("quorvane-conn-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home_);
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
        handle_ = std::make_shared<ScriptedHandle>("scripted");
    }
    void TearDown() override {
        // A session's order-log thread writes into this HOME: let it finish first.
        if (app_.order_logger) {
            OrderLogger logger = *app_.order_logger;
            do_disconnect(app_);
            logger.wait_finished(5s);
        }
        set_connect_function(connect_broker);
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        else ::unsetenv("HOME");
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Connects `app` to a scripted session holding `initial`.
    void connect(App& app, AppState initial = AppState::make_new(), std::optional<Error> stream_failure = {}) {
        auto handle = handle_;
        auto* feed = &feed_;
        set_connect_function([handle, initial, feed, stream_failure](const Config&, const CredentialStore&) -> Result<BrokerSession> {
            return testing::make_scripted_session(handle, initial, feed, stream_failure);
        });
        start_connect(app);
        ASSERT_TRUE(pump_until(app, [&] { return !app.connecting; }));
    }

    App app_{minimal_config(), std::make_shared<MemoryCredentialStore>()};
    fs::path home_;
    std::optional<std::string> saved_home_;
    std::shared_ptr<ScriptedHandle> handle_;
    std::shared_ptr<Sender<BrokerEvent>> feed_;
};

TEST_F(ConnectionTest, WithoutAConnectorTheScreenSaysWhy) {
    App& app = app_;
    set_connect_function(connect_broker);
    start_connect(app);
    EXPECT_EQ(app.status, "Connecting to dxTrade…");
    EXPECT_TRUE(app.connecting);
    ASSERT_TRUE(pump_until(app, [&] { return !app.connecting; }));
    EXPECT_EQ(app.status.rfind("Connection failed: config error: ", 0), 0u) << app.status;
    EXPECT_FALSE(app.connect_rx);
    EXPECT_FALSE(app.handle);
}

TEST_F(ConnectionTest, InstallsSessionAndDrainsEventsIntoStateAndOrderLog) {
    App& app = app_;
    AppState initial = AppState::make_new();
    initial.accounts = {testing::paper_account("A1")};
    initial.current_account = initial.accounts[0];
    initial.positions = {testing::position("AAPL", 5, std::string("P1"))};
    connect(app, initial);

    EXPECT_EQ(app.status, "Connected to scripted");
    EXPECT_EQ(app.broker_name, "scripted");
    ASSERT_TRUE(app.handle);
    ASSERT_TRUE(app.event_rx);
    ASSERT_TRUE(app.order_logger);
    EXPECT_EQ(app.state.positions.size(), 1u);

    feed_->send(OrdersUpdated{"A1", {testing::order("C1", "AAPL", "BUY", "WORKING", "2024-05-01T10:00:00Z")}});
    feed_->send(QuoteUpdated{testing::quote("AAPL", 1.0, 2.0)});
    ASSERT_TRUE(pump_until(app, [&] { return app.state.quotes.count("AAPL") == 1; }));
    EXPECT_EQ(app.state.orders.size(), 1u);
    ASSERT_EQ(app.session_orders.size(), 1u);
    EXPECT_TRUE(app.session_orders.count("C1"));

    // The orders went to the order log in this HOME.
    OrderLogger logger = *app.order_logger;
    do_disconnect(app);
    ASSERT_TRUE(logger.wait_finished(5s));
    EXPECT_TRUE(fs::exists(home_ / ".local" / "share" / "quorvane" / "orders.db"));
    EXPECT_EQ(handle_->calls_starting("disconnect"), std::vector<std::string>{"disconnect()"});
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.handle);
    EXPECT_TRUE(app.state.accounts.empty());
    EXPECT_TRUE(app.session_orders.empty());
}

TEST_F(ConnectionTest, StreamFailureKeepsTheInitialState) {
    App& app = app_;
    AppState initial = AppState::make_new();
    initial.positions = {testing::position("MSFT", 1)};
    connect(app, initial, Error::websocket("refused"));
    EXPECT_EQ(app.status, "Stream failed: WebSocket error: refused");
    EXPECT_FALSE(app.handle);
    EXPECT_FALSE(app.event_rx);
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_TRUE(handle_->calls_starting("disconnect").empty());  // released without disconnect
}

TEST_F(ConnectionTest, DisconnectWhileConnectingDiscardsTheLateSession) {
    App& app = app_;
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    auto handle = handle_;
    set_connect_function([&, handle](const Config&, const CredentialStore&) -> Result<BrokerSession> {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return go; });
        return testing::make_scripted_session(handle, AppState::make_new(), nullptr);
    });
    start_connect(app);
    do_disconnect(app);
    EXPECT_EQ(app.status, "Disconnected");
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 5; ++i) process_pending(app);
    EXPECT_FALSE(app.handle);
    EXPECT_FALSE(app.connecting);
    EXPECT_EQ(app.status, "Disconnected");
}

TEST_F(ConnectionTest, CursorsAreClampedToTheRows) {
    App& app = app_;
    for (const char* key : {"a", "b", "c"}) app.session_orders[key] = testing::order(key, "X", "BUY", "WORKING");
    app.orders_table.selected = 5;
    app.positions_table.selected = 2;
    app.positions_table.offset = 1;
    app.account_cursor = 9;
    app.state.accounts = {testing::paper_account("A"), testing::paper_account("B")};
    process_pending(app);
    EXPECT_EQ(app.orders_table.selected, 2u);
    EXPECT_EQ(app.positions_table.selected, std::nullopt);
    EXPECT_EQ(app.positions_table.offset, 0u);
    EXPECT_EQ(app.account_cursor, 1u);

    app.session_orders.clear();
    process_pending(app);
    EXPECT_EQ(app.orders_table.selected, std::nullopt);
}

TEST_F(ConnectionTest, ActiveSymbolSubscribesOncePerChange) {
    App& app = app_;
    connect(app);
    app.state.positions = {testing::position("AAPL", 1), testing::position("MSFT", 1), testing::position("AAPL", 2)};
    app.positions_table.selected = 0;
    process_pending(app);
    process_pending(app);
    app.positions_table.selected = 2;  // same symbol: no new subscription
    process_pending(app);
    app.positions_table.selected = 1;
    process_pending(app);
    EXPECT_EQ(handle_->calls_starting("subscribe_quotes"),
              (std::vector<std::string>{"subscribe_quotes(AAPL)", "subscribe_quotes(MSFT)"}));
    EXPECT_EQ(app.active_symbol, "MSFT");

    app.positions_table.selected.reset();  // no candidate: the symbol stays
    process_pending(app);
    EXPECT_EQ(app.active_symbol, "MSFT");
}

TEST_F(ConnectionTest, AccountSwitchGuardsLiveAccounts) {
    App& app = app_;
    connect(app);
    app.state.accounts = {testing::live_account("L1"), testing::paper_account("P1")};
    app.mode = Mode::AccountSwitcher;
    app.session_orders["x"] = testing::order("x", "X", "BUY", "WORKING");

    app.account_cursor = 0;
    switch_to_cursor_account(app);
    EXPECT_EQ(app.status, "Blocked: L1 is a live account (enable allow_live to trade live)");
    EXPECT_EQ(app.mode, Mode::AccountSwitcher);
    EXPECT_TRUE(handle_->calls_starting("switch_account").empty());

    app.account_cursor = 1;
    switch_to_cursor_account(app);
    EXPECT_EQ(app.status, "Switching to P1");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_TRUE(app.session_orders.empty());
    EXPECT_EQ(handle_->calls_starting("switch_account"), std::vector<std::string>{"switch_account(P1)"});
    EXPECT_EQ(handle_->calls_starting("request_order_history").size(), 1u);

    app.mode = Mode::AccountSwitcher;
    handle_->switch_reply = Error::http("boom");
    switch_to_cursor_account(app);
    EXPECT_EQ(app.status, "Switch error: HTTP error: boom");
    EXPECT_EQ(app.mode, Mode::Normal);

    app.config.account.allow_live = true;
    handle_->switch_reply = Status();
    app.account_cursor = 0;
    switch_to_cursor_account(app);
    EXPECT_EQ(app.status, "Switching to L1");
}

}  // namespace
}  // namespace quorvane::tui
