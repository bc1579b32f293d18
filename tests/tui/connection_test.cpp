#include "connection.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <variant>
#include <vector>
#include <stdexcept>
#include <thread>
#include <utility>

#include "keys.h"
#include "quorvane/connect.h"
#include "quorvane/memory_credential_store.h"
#include "support/manual_runner.h"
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

// Generous: connection threads are slow to be scheduled on a busy machine.
constexpr auto DEADLINE = 20s;

// Runs the loop's intake until `done` holds or the deadline passes.
template <typename Predicate>
bool pump_until(App& app, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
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
        // The session's commands wait for the test to run them.
        set_session_factory([this](std::shared_ptr<BrokerHandle> handle, Receiver<BrokerEvent> events)
                                -> Result<std::unique_ptr<Session>> {
            return quorvane::testing::manual_session(std::move(handle), &commands_, std::move(events));
        });
    }
    void TearDown() override {
        // A session's order-log thread writes into this HOME: let it finish first.
        std::optional<OrderLogger> logger;
        if (app_.session()) logger = app_.session()->order_logger;
        else if (app_.reconnect_state()) logger = app_.reconnect_state()->order_logger;
        do_disconnect(app_);
        if (logger) logger->wait_finished(DEADLINE);
        set_connect_function([](const Config& c, const CredentialStore& s) { return connect_broker(c, s); });
        set_session_factory(make_worker_session);
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        else ::unsetenv("HOME");
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Connects `app` to a scripted session holding `initial`. The connection
    // thread owns everything it touches: the handle, a copy of the state and
    // the slot it leaves the event feed in, all shared or copied.
    void connect(App& app, AppState initial = AppState::make_new(), std::optional<Error> stream_failure = {}) {
        auto feed_slot = std::make_shared<std::shared_ptr<Sender<BrokerEvent>>>();
        set_connect_function([handle = handle_, initial, feed_slot, stream_failure](
                                 const Config&, const CredentialStore&) -> Result<BrokerSession> {
            return testing::make_scripted_session(handle, initial, feed_slot.get(), stream_failure);
        });
        start_connect(app);
        ASSERT_TRUE(pump_until(app, [&] { return !app.connecting(); }));
        // The slot was filled before the session was sent, so it is seen here.
        // The test holds the only sender from now on: dropping it ends the stream.
        feed_ = std::exchange(*feed_slot, nullptr);
    }

    App app_{minimal_config(), std::make_shared<MemoryCredentialStore>()};
    fs::path home_;
    std::optional<std::string> saved_home_;
    std::shared_ptr<ScriptedHandle> handle_;
    std::shared_ptr<Sender<BrokerEvent>> feed_;
    std::shared_ptr<quorvane::testing::ManualCommands> commands_;

    // Plays the worker: runs every queued command and takes the replies.
    void run_commands(App& app) {
        if (commands_) commands_->run_all();
        take_command_replies(app);
    }
};

// The rows of the order log's table as "account|order|chain|instrument|side|status".
std::vector<std::string> logged_orders(const fs::path& db_path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db_path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT account_id, order_id, order_chain_id, instrument, side, status FROM orders ORDER BY id";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < 6; ++column) {
                const auto* text = sqlite3_column_text(stmt, column);
                if (column > 0) row += '|';
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

TEST_F(ConnectionTest, WithoutAConnectorTheScreenSaysWhy) {
    App& app = app_;
    set_connect_function([](const Config& c, const CredentialStore& s) { return connect_broker(c, s); });
    start_connect(app);
    EXPECT_EQ(app.status, "Connecting to dxTrade…");
    EXPECT_TRUE(app.connecting());
    ASSERT_TRUE(pump_until(app, [&] { return !app.connecting(); }));
    EXPECT_EQ(app.status.rfind("Connection failed: config error: ", 0), 0u) << app.status;
    EXPECT_FALSE(app.connecting());
    EXPECT_FALSE(app.connected());
}

TEST_F(ConnectionTest, InstallsSessionAndDrainsEventsIntoStateAndOrderLog) {
    App& app = app_;
    AppState initial = AppState::make_new();
    initial.accounts = {testing::paper_account("A1")};
    initial.current_account = initial.accounts[0];
    initial.positions = {testing::position("AAPL", 5, std::string("P1"))};
    connect(app, initial);

    EXPECT_EQ(app.status, "Connected to scripted");
    ASSERT_TRUE(app.connected());
    EXPECT_EQ(app.session()->broker_name(), "scripted");
    ASSERT_TRUE(app.session()->events());
    ASSERT_TRUE(app.session()->order_logger);
    EXPECT_EQ(app.state.positions.size(), 1u);

    feed_->send(OrdersUpdated{"A1", {testing::order("C1", "AAPL", "BUY", "WORKING", "2024-05-01T10:00:00Z")}});
    feed_->send(QuoteUpdated{testing::quote("AAPL", 1.0, 2.0)});
    ASSERT_TRUE(pump_until(app, [&] { return app.state.quotes.count("AAPL") == 1; }));
    EXPECT_EQ(app.state.orders.size(), 1u);
    ASSERT_EQ(app.session_orders.size(), 1u);
    EXPECT_TRUE(app.session_orders.count("C1"));

    // The orders went to the order log in this HOME; the initial state's did not.
    OrderLogger logger = *app.session()->order_logger;
    do_disconnect(app);
    ASSERT_TRUE(logger.wait_finished(DEADLINE));
    ASSERT_TRUE(logger.outcome());
    EXPECT_TRUE(logger.outcome()->ok());
    EXPECT_EQ(logged_orders(home_ / ".local" / "share" / "quorvane" / "orders.db"),
              std::vector<std::string>{"A1|C1|C1|AAPL|BUY|WORKING"});
    // The broker's disconnect runs on a thread of its own.
    const auto until = std::chrono::steady_clock::now() + DEADLINE;
    while (handle_->calls_starting("disconnect").empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(handle_->calls_starting("disconnect"), std::vector<std::string>{"disconnect()"});
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.connected());
    EXPECT_TRUE(app.state.accounts.empty());
    EXPECT_TRUE(app.session_orders.empty());
}

TEST_F(ConnectionTest, StreamFailureKeepsTheInitialState) {
    App& app = app_;
    AppState initial = AppState::make_new();
    initial.positions = {testing::position("MSFT", 1)};
    connect(app, initial, Error::websocket("refused"));
    EXPECT_EQ(app.status, "Stream failed: WebSocket error: refused");
    EXPECT_FALSE(app.connected());
    ASSERT_EQ(app.state.positions.size(), 1u);
    EXPECT_TRUE(handle_->calls_starting("disconnect").empty());  // released without disconnect
}

TEST_F(ConnectionTest, AStreamThatEndsWhileConnectedIsReportedOnceAndMarked) {
    App& app = app_;
    app.config.broker.auto_reconnect = false;
    AppState initial = AppState::make_new();
    initial.positions = {testing::position("AAPL", 5, std::string("P1"))};
    connect(app, initial);
    ASSERT_TRUE(app.connected());
    EXPECT_FALSE(app.session()->stream_ended);

    // The last events before the end still count: they are the freshest data.
    feed_->send(QuoteUpdated{testing::quote("AAPL", 1.0, 2.0)});
    feed_.reset();  // the streamer's thread is gone
    ASSERT_TRUE(pump_until(app, [&] { return app.session()->stream_ended; }));
    EXPECT_EQ(app.state.quotes.count("AAPL"), 1u);
    EXPECT_EQ(app.status, "Stream ended — data may be stale; press d, then c to reconnect");
    EXPECT_FALSE(app.session()->events());  // nothing left to wake the loop
    // The session stays: the screen keeps its last data and the keys still work.
    EXPECT_TRUE(app.connected());
    EXPECT_EQ(app.state.positions.size(), 1u);
    EXPECT_TRUE(handle_->calls_starting("disconnect").empty());

    // Said once: a later status is not overwritten by the next passes.
    app.status = "Placed";
    process_pending(app);
    process_pending(app);
    EXPECT_EQ(app.status, "Placed");
    EXPECT_TRUE(app.session()->stream_ended);

    // d clears the mark.
    OrderLogger logger = *app.session()->order_logger;
    do_disconnect(app);
    logger.wait_finished(DEADLINE);
    EXPECT_FALSE(app.connected());  // the mark went with the session
}

// The order log cannot even create its directory (a file stands in its
// place, which stops root as well as anyone): the trader is told once and
// the header marks it, while the orders still reach the screen.
TEST_F(ConnectionTest, AnOrderLogThatCannotWriteIsReportedOnceAndMarked) {
    App& app = app_;
    fs::create_directories(home_ / ".local" / "share");
    { std::ofstream blocker(home_ / ".local" / "share" / "quorvane"); }
    AppState initial = AppState::make_new();
    initial.accounts = {testing::paper_account("A1")};
    initial.current_account = initial.accounts[0];
    connect(app, initial);
    ASSERT_TRUE(pump_until(app, [&] { return app.session()->order_log_failed; }));
    EXPECT_EQ(app.status.rfind("Order log failed: Failed to create DB directory: ", 0), 0u) << app.status;
    EXPECT_NE(app.status.find(" — orders are not being recorded"), std::string::npos) << app.status;

    app.status = "Placed";
    feed_->send(OrdersUpdated{"A1", {testing::order("C1", "AAPL", "BUY", "FILLED", "2024-05-01T10:00:00Z")}});
    ASSERT_TRUE(pump_until(app, [&] { return app.session_orders.count("C1") == 1; }));
    process_pending(app);
    EXPECT_EQ(app.status, "Placed");  // said once
    EXPECT_TRUE(app.session()->order_log_failed);

    do_disconnect(app);
    EXPECT_FALSE(app.connected());
    EXPECT_TRUE(fs::is_regular_file(home_ / ".local" / "share" / "quorvane"));
}

TEST_F(ConnectionTest, ANewConnectClearsTheEndedStreamMark) {
    App& app = app_;
    app.config.broker.auto_reconnect = false;
    connect(app);
    feed_.reset();
    ASSERT_TRUE(pump_until(app, [&] { return app.session()->stream_ended; }));
    do_disconnect(app);
    connect(app);
    EXPECT_FALSE(app.session()->stream_ended);
    EXPECT_EQ(app.status, "Connected to scripted");
}

TEST_F(ConnectionTest, AStreamClosedByDisconnectIsNotAStreamEnd) {
    App& app = app_;
    connect(app);
    feed_.reset();
    OrderLogger logger = *app.session()->order_logger;
    do_disconnect(app);
    logger.wait_finished(DEADLINE);
    process_pending(app);
    EXPECT_FALSE(app.connected());
    EXPECT_EQ(app.status, "Disconnected");
}

// A gate the connection thread waits at; shared, so it outlives the test
// if the thread does.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

TEST_F(ConnectionTest, DisconnectWhileConnectingDiscardsTheLateSession) {
    App& app = app_;
    auto gate = std::make_shared<Gate>();
    auto late_handle = std::make_shared<ScriptedHandle>("late");
    const std::weak_ptr<ScriptedHandle> late_watch = late_handle;
    set_connect_function([gate, late_handle](const Config&, const CredentialStore&) mutable -> Result<BrokerSession> {
        gate->wait();
        return testing::make_scripted_session(std::move(late_handle), AppState::make_new(), nullptr);
    });
    start_connect(app);
    // Only the thread's copy of the connect function holds the late handle now.
    set_connect_function([](const Config& c, const CredentialStore& s) { return connect_broker(c, s); });
    late_handle.reset();
    do_disconnect(app);
    EXPECT_EQ(app.status, "Disconnected");

    gate->release();
    // The handle goes away once the thread has made the session and found
    // nobody listening: then there is nothing left that could arrive.
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    while (!late_watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(late_watch.expired()) << "the connection thread never delivered its session";
    for (int i = 0; i < 5; ++i) process_pending(app);
    EXPECT_FALSE(app.connected());
    EXPECT_FALSE(app.connecting());
    EXPECT_EQ(app.status, "Disconnected");
}

TEST_F(ConnectionTest, AConnectThatThrowsEndsTheAttemptNotTheProgram) {
    App& app = app_;
    set_connect_function([](const Config&, const CredentialStore&) -> Result<BrokerSession> {
        throw std::runtime_error("connector bug");
    });
    start_connect(app);
    ASSERT_TRUE(pump_until(app, [&] { return !app.connecting(); }));
    EXPECT_EQ(app.status, "Connection thread died");
    EXPECT_FALSE(app.connecting());
    EXPECT_FALSE(app.connected());
}

TEST_F(ConnectionTest, TheConnectGetsTheAppsCredentialStore) {
    App& app = app_;
    auto store = std::make_shared<MemoryCredentialStore>(Credentials{"alice", "pw"});
    app.credentials = store;
    set_connect_function([](const Config&, const CredentialStore& credentials) -> Result<BrokerSession> {
        auto loaded = credentials.load();
        if (!loaded.ok()) return loaded.take_error();
        return Error::login("refused " + loaded->username);
    });
    start_connect(app);
    ASSERT_TRUE(pump_until(app, [&] { return !app.connecting(); }));
    EXPECT_EQ(app.status, "Connection failed: login failed: refused alice");
}

TEST_F(ConnectionTest, AStreamerWithoutAThreadHandleStillConnects) {
    App& app = app_;
    auto feed_slot = std::make_shared<std::shared_ptr<Sender<BrokerEvent>>>();
    set_connect_function([handle = handle_, feed_slot](const Config&, const CredentialStore&) -> Result<BrokerSession> {
        auto streamer = std::make_unique<testing::ScriptedStreamer>();
        streamer->hand_back_thread = false;
        *feed_slot = streamer->feed;  // the stream stays open
        return BrokerSession{handle, std::move(streamer), AppState::make_new()};
    });
    start_connect(app);
    ASSERT_TRUE(pump_until(app, [&] { return !app.connecting(); }));
    EXPECT_EQ(app.status, "Connected to scripted");
    ASSERT_TRUE(app.connected());
    EXPECT_TRUE(app.session()->events());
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
    run_commands(app);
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
    // The popup closes so the status line shows why.
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_TRUE(handle_->calls_starting("switch_account").empty());

    app.mode = Mode::AccountSwitcher;
    app.account_cursor = 1;
    switch_to_cursor_account(app);
    EXPECT_EQ(app.status, "Switching to P1…");  // in flight
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_FALSE(app.session_orders.empty());  // kept until the broker has switched
    run_commands(app);
    EXPECT_EQ(app.status, "Switching to P1");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_TRUE(app.session_orders.empty());
    EXPECT_EQ(handle_->calls_starting("switch_account"), std::vector<std::string>{"switch_account(P1)"});
    EXPECT_EQ(handle_->calls_starting("request_order_history").size(), 1u);

    app.mode = Mode::AccountSwitcher;
    handle_->switch_reply = Error::http("boom");
    switch_to_cursor_account(app);
    run_commands(app);
    EXPECT_EQ(app.status, "Switch error: HTTP error: boom");
    EXPECT_EQ(app.mode, Mode::Normal);

    app.config.account.allow_live = true;
    handle_->switch_reply = Status();
    app.account_cursor = 0;
    switch_to_cursor_account(app);
    run_commands(app);
    EXPECT_EQ(app.status, "Switching to L1");
}


// ---- Reconnecting -------------------------------------------------------

// A connect function that answers each attempt from a script: a state to
// connect with, or an error. Every attempt's configuration is kept, and the
// feed of the newest session is left in `feed`.
struct ScriptedAttempts {
    std::mutex mutex;
    struct Answer {
        std::optional<Error> error;  // else connect with `state`
        AppState state = AppState::make_new();
    };
    std::vector<Answer> answers;  // GUARDED_BY(mutex), front first
    std::vector<Config> configs;                         // GUARDED_BY(mutex)
    std::shared_ptr<Sender<BrokerEvent>> feed;           // GUARDED_BY(mutex)

    size_t attempts() {
        std::lock_guard lock(mutex);
        return configs.size();
    }
};

ConnectFunction scripted_attempts(std::shared_ptr<ScriptedHandle> handle, std::shared_ptr<ScriptedAttempts> script) {
    return [handle, script](const Config& config, const CredentialStore&) -> Result<BrokerSession> {
        std::lock_guard lock(script->mutex);
        script->configs.push_back(config);
        if (script->answers.empty()) return Error::http("no answer scripted");
        ScriptedAttempts::Answer answer = std::move(script->answers.front());
        script->answers.erase(script->answers.begin());
        if (answer.error) return *answer.error;
        return testing::make_scripted_session(handle, std::move(answer.state), &script->feed);
    };
}

AppState account_state(const std::vector<Order>& orders) {
    AppState state = AppState::make_new();
    state.accounts = {testing::paper_account("A1"), testing::paper_account("A2")};
    state.current_account = state.accounts[1];
    state.orders = orders;
    return state;
}

term::KeyEvent char_key(char32_t c) { return term::KeyEvent(term::KeyCode::character(c)); }

TEST_F(ConnectionTest, AStreamThatEndsIsConnectedAgainAndTheScreenRebuilt) {
    App& app = app_;
    app.config.account.id = "A1";  // the trader switched to A2 since
    connect(app, account_state({testing::order("C1", "AAPL", "BUY", "WORKING", "2024-05-01T10:00:00Z")}));
    app.sync_session_orders();
    feed_->send(QuoteUpdated{testing::quote("AAPL", 10.0, 10.5)});
    feed_->send(OrdersUpdated{"A2", {testing::order("C2", "MSFT", "SELL", "WORKING", "2024-05-01T10:01:00Z")}});
    ASSERT_TRUE(pump_until(app, [&] { return app.session_orders.count("C2") == 1; }));
    app.active_symbol = "AAPL";

    auto script = std::make_shared<ScriptedAttempts>();
    script->answers.push_back({Error::http("connection refused")});
    // While away, C1 filled and C2 was cancelled.
    script->answers.push_back(
        {std::nullopt, account_state({testing::order("C1", "AAPL", "BUY", "FILLED", "2024-05-01T10:00:00Z"),
                                      testing::order("C2", "MSFT", "SELL", "CANCELLED", "2024-05-01T10:01:00Z")})});
    set_connect_function(scripted_attempts(handle_, script));

    feed_->send(StreamLost{"push channel closed by the platform"});
    feed_.reset();
    ASSERT_TRUE(pump_until(app, [&] { return app.reconnecting(); }));
    EXPECT_EQ(app.status, "Stream lost: push channel closed by the platform — reconnecting");
    const Reconnecting& waiting = *app.reconnect_state();
    ASSERT_TRUE(waiting.order_logger);
    const OrderLogger lost_session_log = *waiting.order_logger;  // told to stop, still writing
    EXPECT_EQ(waiting.attempt, 1u);
    EXPECT_EQ(waiting.config.account.id, "A2");  // the account on screen, not the file's
    EXPECT_FALSE(waiting.result);
    EXPECT_EQ(reconnect_mark(waiting, waiting.next_attempt - 900ms), " RECONNECTING attempt 1 in 1 s ");
    // The stale data stays in view; keys that need the broker are refused at once.
    EXPECT_EQ(app.state.quotes.count("AAPL"), 1u);
    for (char32_t c : {U'r', U'x', U'a', U'b', U's'}) {
        app.status.clear();
        handle_key(app, char_key(c));
        EXPECT_EQ(app.status, "Not connected — reconnecting") << static_cast<char>(c);
        EXPECT_EQ(app.mode, Mode::Normal);
    }

    // The first attempt fails: the next waits about twice as long.
    reconnect_now(app);
    ASSERT_TRUE(pump_until(app, [&] { return app.reconnect_state() && app.reconnect_state()->attempt == 2; }));
    EXPECT_EQ(app.status,
              "Stream lost: push channel closed by the platform — reconnecting (attempt 1 failed: HTTP error: "
              "connection refused)");
    const auto wait = app.reconnect_state()->next_attempt - ReconnectClock::now();
    EXPECT_GT(wait, 1500ms);
    EXPECT_LE(wait, 2400ms);

    // The second succeeds: a new session, the snapshot's state, the orders'
    // history kept with their new states, the quotes asked for again.
    reconnect_now(app);
    ASSERT_TRUE(pump_until(app, [&] { return app.connected(); }));
    EXPECT_EQ(app.status, "Reconnected after 0 s");
    EXPECT_EQ(script->attempts(), 2u);
    EXPECT_TRUE(app.state.quotes.empty());  // nothing priced from the lost session's quotes
    ASSERT_EQ(app.session_orders.size(), 2u);
    EXPECT_EQ(app.session_orders.at("C1").status, "FILLED");
    EXPECT_EQ(app.session_orders.at("C2").status, "CANCELLED");
    run_commands(app);
    EXPECT_EQ(handle_->calls_starting("subscribe_quotes"), std::vector<std::string>{"subscribe_quotes(AAPL)"});
    ASSERT_TRUE(app.session()->events());

    // The new stream works like the first.
    {
        std::lock_guard lock(script->mutex);
        feed_ = script->feed;
    }
    feed_->send(QuoteUpdated{testing::quote("AAPL", 11.0, 11.5)});
    ASSERT_TRUE(pump_until(app, [&] { return app.state.quotes.count("AAPL") == 1; }));

    // Every order state that reached the program is in the log once: the
    // states of the first stream and those of the new snapshot.
    OrderLogger logger = *app.session()->order_logger;
    do_disconnect(app);
    ASSERT_TRUE(logger.wait_finished(DEADLINE));
    ASSERT_TRUE(lost_session_log.wait_finished(DEADLINE));
    std::vector<std::string> rows = logged_orders(home_ / ".local" / "share" / "quorvane" / "orders.db");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"A2|C1|C1|AAPL|BUY|FILLED", "A2|C2|C2|MSFT|SELL|CANCELLED",
                                              "A2|C2|C2|MSFT|SELL|WORKING"}));
}

TEST_F(ConnectionTest, ARefusedLoginOrALiveAccountStopsTheRetries) {
    for (const Error& refusal : {Error::login("bad password"), Error::live_account_guard("L1", false)}) {
        App app{minimal_config(), std::make_shared<MemoryCredentialStore>()};
        connect(app, account_state({}));
        auto script = std::make_shared<ScriptedAttempts>();
        script->answers.push_back({Error::websocket("reset by peer")});
        script->answers.push_back({refusal});
        set_connect_function(scripted_attempts(handle_, script));
        feed_.reset();  // ends without a word from the connector
        ASSERT_TRUE(pump_until(app, [&] { return app.reconnecting(); }));
        EXPECT_EQ(app.status, "Stream lost: event stream ended — reconnecting");

        reconnect_now(app);
        ASSERT_TRUE(pump_until(app, [&] { return app.reconnect_state() && app.reconnect_state()->attempt == 2; }));
        reconnect_now(app);
        ASSERT_TRUE(pump_until(app, [&] { return !app.reconnecting(); }));
        EXPECT_EQ(app.status, "Reconnect stopped: " + refusal.to_string());
        EXPECT_FALSE(app.connected());
        EXPECT_TRUE(app.state.accounts.empty());  // the stale view goes with the retries
        std::this_thread::sleep_for(50ms);
        process_pending(app);
        EXPECT_EQ(script->attempts(), 2u);
    }
}

TEST_F(ConnectionTest, DisconnectWhileReconnectingStopsTheRetries) {
    App& app = app_;
    connect(app, account_state({}));
    auto script = std::make_shared<ScriptedAttempts>();
    set_connect_function(scripted_attempts(handle_, script));
    feed_.reset();
    ASSERT_TRUE(pump_until(app, [&] { return app.reconnecting(); }));

    // The first attempt is due, but d comes first: none is made.
    app.reconnect_state()->next_attempt = ReconnectClock::now();
    handle_key(app, char_key(U'd'));
    EXPECT_EQ(app.status, "Disconnected");
    EXPECT_FALSE(app.reconnecting());
    process_pending(app);
    std::this_thread::sleep_for(20ms);
    process_pending(app);
    EXPECT_EQ(script->attempts(), 0u);
    EXPECT_EQ(app.status, "Disconnected");
}

TEST_F(ConnectionTest, TheFirstAttemptComesByItselfAfterAboutASecond) {
    App& app = app_;
    connect(app, account_state({}));
    auto script = std::make_shared<ScriptedAttempts>();
    script->answers.push_back({std::nullopt, account_state({})});
    set_connect_function(scripted_attempts(handle_, script));
    feed_.reset();
    ASSERT_TRUE(pump_until(app, [&] { return app.reconnecting(); }));
    ASSERT_TRUE(pump_until(app, [&] { return app.connected(); }));
    EXPECT_EQ(script->attempts(), 1u);
    EXPECT_EQ(app.status.rfind("Reconnected after ", 0), 0u) << app.status;
}

// Orders still queued in the channel when the trader presses d never reach
// the screen, but they reached the program: the order log has them.
TEST_F(ConnectionTest, OrdersReceivedBeforeADisconnectAreLogged) {
    App& app = app_;
    connect(app, account_state({}));
    feed_->send(OrdersUpdated{"A2", {testing::order("C9", "TSLA", "BUY", "FILLED", "2024-05-01T10:00:00Z")}});
    OrderLogger logger = *app.session()->order_logger;
    do_disconnect(app);  // without a pass of the loop in between
    ASSERT_TRUE(logger.wait_finished(DEADLINE));
    EXPECT_EQ(logged_orders(home_ / ".local" / "share" / "quorvane" / "orders.db"),
              std::vector<std::string>{"A2|C9|C9|TSLA|BUY|FILLED"});
}

TEST_F(ConnectionTest, TheBrokersOwnLinkIsMarkedUntilRestored) {
    App& app = app_;
    connect(app, account_state({}));
    feed_->send(BrokerLinkChanged{false, false, "Connectivity between IB and TWS has been lost."});
    ASSERT_TRUE(pump_until(app, [&] { return app.session()->broker_link_down; }));
    EXPECT_EQ(app.status,
              "IB link down: Connectivity between IB and TWS has been lost. — quotes and orders may not flow");
    EXPECT_TRUE(app.connected());

    feed_->send(BrokerLinkChanged{true, true, "Connectivity restored - data lost."});
    ASSERT_TRUE(pump_until(app, [&] { return !app.session()->broker_link_down; }));
    EXPECT_EQ(app.status, "IB link restored — positions and orders reloaded");
    feed_->send(BrokerLinkChanged{false, false, "lost"});
    feed_->send(BrokerLinkChanged{true, false, "Connectivity restored - data maintained."});
    ASSERT_TRUE(pump_until(app, [&] { return app.status == "IB link restored"; }));
    EXPECT_FALSE(app.session()->broker_link_down);
}

}  // namespace
}  // namespace quorvane::tui
