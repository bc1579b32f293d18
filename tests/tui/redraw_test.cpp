#include "redraw.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config_editor.h"
#include "connection.h"
#include "keyring_task.h"
#include "quorvane/connect.h"
#include "quorvane/memory_credential_store.h"
#include "run_tui.h"
#include "support/manual_runner.h"
#include "support/scripted_broker.h"

namespace quorvane::tui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The schedule: which passes build a frame, how long the wait lasts ----

const RedrawTime T0 = RedrawTime{} + 1000h;

TEST(FrameScheduleTest, FramesComeFromChangesAndFromTheClockOnly) {
    struct Case {
        const char* name;
        std::optional<RedrawTime> next;  // next_redraw_at at the last frame (drawn at T0)
        bool dirty;                      // something arrived since
        RedrawClock::duration at;        // the pass, after T0
        bool frame;                      // the pass builds a frame
        int wait_ms;                     // then the wait lasts this long (-1: no limit)
    };
    const std::vector<Case> cases = {
        {"nothing changed, nothing on the clock", std::nullopt, false, 1h, false, -1},
        {"something arrived", std::nullopt, true, 1ms, true, 0},
        {"before the clock text changes", T0 + 1s, false, 400ms, false, 600},
        {"when the clock text changes", T0 + 1s, false, 1s, true, 0},
        {"long after the clock text changed", T0 + 1s, false, 5s, true, 0},
        {"a change comes before the clock's instant", T0 + 1s, true, 10ms, true, 0},
        {"a clock text faster than the spacing waits for it", T0 + 10ms, false, 50ms, false, 50},
        {"an instant already past is spaced, not spun on", T0 - 1s, false, 0ms, false, 100},
        {"the spacing has passed for it", T0 - 1s, false, 100ms, true, 0},
        {"the wait is rounded up", T0 + 1s, false, 400500us, false, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSchedule schedule(100ms);
        ASSERT_TRUE(schedule.frame_due(T0));  // the first pass draws
        schedule.frame_drawn(T0, c.next);
        EXPECT_EQ(schedule.last_frame(), T0);
        if (c.dirty) schedule.mark_dirty();
        EXPECT_EQ(schedule.frame_due(T0 + c.at), c.frame);
        EXPECT_EQ(schedule.wait_ms(T0 + c.at), c.wait_ms);
    }
}

TEST(FrameScheduleTest, DrawingClearsTheChangeAndTakesTheNewInstant) {
    FrameSchedule schedule(100ms);
    schedule.frame_drawn(T0, T0 + 1s);
    schedule.mark_dirty();
    EXPECT_TRUE(schedule.dirty());
    schedule.frame_drawn(T0 + 300ms, std::nullopt);  // the clock text went away
    EXPECT_FALSE(schedule.dirty());
    EXPECT_FALSE(schedule.frame_due(T0 + 2s));
    EXPECT_EQ(schedule.wait_ms(T0 + 2s), -1);
}

// Messages from other threads are drawn at most once per spacing, so a burst
// of quotes costs one frame per 10 ms; a key never waits for the spacing.
TEST(FrameScheduleTest, StreamedChangesAreSpacedAndKeysAreNot) {
    struct Case {
        const char* name;
        bool changed;             // a message arrived since the frame at T0
        bool key;                 // a key was handled
        std::optional<RedrawTime> next;  // a clock text's instant
        RedrawClock::duration at;
        bool frame;
        int wait_ms;
    };
    const std::vector<Case> cases = {
        {"a message right after a frame waits for the spacing", true, false, std::nullopt, 3ms, false, 7},
        {"a message once the spacing has passed draws at once", true, false, std::nullopt, 10ms, true, 0},
        {"a key right after a frame draws at once", false, true, std::nullopt, 1ms, true, 0},
        {"a key and a message: at once", true, true, std::nullopt, 1ms, true, 0},
        {"a clock instant sooner than the spacing", true, false, T0 + 5ms, 2ms, false, 8},
        {"the spacing sooner than a clock instant", true, false, T0 + 1s, 2ms, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSchedule schedule(10ms, 10ms);
        schedule.frame_drawn(T0, c.next);
        if (c.changed) schedule.mark_changed();
        if (c.key) schedule.mark_dirty();
        EXPECT_TRUE(schedule.dirty());
        EXPECT_EQ(schedule.frame_due(T0 + c.at), c.frame);
        EXPECT_EQ(schedule.wait_ms(T0 + c.at), c.wait_ms);
    }
}

TEST(FrameScheduleTest, AHugeSpacingNeitherOverflowsNorWaitsForever) {
    FrameSchedule schedule(std::chrono::milliseconds(INT_MAX));
    schedule.frame_drawn(T0, T0 + 1s);
    EXPECT_EQ(schedule.wait_ms(T0), INT_MAX);
    EXPECT_FALSE(schedule.frame_due(T0 + 1h));
}

TEST(NextRedrawTest, StepsCountFromTheOrigin) {
    struct Case {
        const char* name;
        RedrawClock::duration now;  // after the origin (negative: before)
        RedrawClock::duration next;
    };
    const std::vector<Case> cases = {
        {"on the origin", 0ms, 1s},
        {"between steps", 1400ms, 2s},
        {"on a step", 2s, 3s},
        {"before the origin (a countdown)", -2600ms, -2s},
        {"on a step before the origin", -3s, -2s},
        {"just before the origin", -1ns, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_step_after(T0, 1s, T0 + c.now), T0 + c.next);
    }
}

TEST(NextRedrawTest, TheSoonestTextWins) {
    EXPECT_EQ(earliest(std::nullopt, T0 + 1s), T0 + 1s);
    EXPECT_EQ(earliest(T0 + 2s, T0 + 1s), T0 + 1s);
    EXPECT_EQ(earliest(T0 + 1s, T0 + 2s), T0 + 1s);
}

TEST(NextRedrawTest, NothingOnScreenDependsOnTheClock) {
    App app(Config{}, std::make_shared<MemoryCredentialStore>());
    EXPECT_EQ(next_redraw_at(app, T0), std::nullopt);
    app.connection = Connecting{make_channel<ConnectResult>().second};
    EXPECT_EQ(next_redraw_at(app, T0), std::nullopt);
    app.connection = testing::manual_session(std::make_shared<testing::ScriptedHandle>(), nullptr);
    app.status = "Connected to scripted";
    app.mode = Mode::ConfigEditor;
    EXPECT_EQ(next_redraw_at(app, T0), std::nullopt);
}

// The reconnect countdown changes on every whole second before the attempt
// (and the pass at the attempt's instant starts it); an attempt that runs
// has no countdown.
TEST(NextRedrawTest, TheReconnectCountdownTicksToTheNextAttempt) {
    App app(Config{}, std::make_shared<MemoryCredentialStore>());
    Reconnecting reconnecting;
    reconnecting.next_attempt = T0 + 4s;
    app.connection = std::move(reconnecting);
    EXPECT_EQ(next_redraw_at(app, T0), T0 + 1s);
    EXPECT_EQ(next_redraw_at(app, T0 + 3500ms), T0 + 4s);
    EXPECT_EQ(next_redraw_at(app, T0 + 3999ms), T0 + 4s);
    app.reconnect_state()->result = make_channel<ConnectResult>().second;
    EXPECT_EQ(next_redraw_at(app, T0), std::nullopt);
}

// ---- Every source of change wakes the wait, and only once ----

// Generous: threads are slow to be scheduled on a busy machine.
constexpr int WAKE_DEADLINE_MS = 20000;

int readable(const std::vector<int>& fds, int timeout_ms) {
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
    return ::poll(polled.data(), polled.size(), timeout_ms);
}

// Public: the cases of the table below reach into the fixture.
class WakeTest : public ::testing::Test {
public:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("quorvane-redraw-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home_);
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
        handle_ = std::make_shared<testing::ScriptedHandle>();
        set_session_factory([this](std::shared_ptr<BrokerHandle> handle, Receiver<BrokerEvent> events)
                                -> Result<std::unique_ptr<Session>> {
            return testing::manual_session(std::move(handle), &commands_, std::move(events));
        });
    }
    void TearDown() override {
        if (app_.session() && app_.session()->order_logger) {
            OrderLogger logger = *app_.session()->order_logger;
            do_disconnect(app_);
            logger.wait_finished(std::chrono::milliseconds(WAKE_DEADLINE_MS));
        }
        set_connect_function([](const Config& c, const CredentialStore& s) { return connect_broker(c, s); });
        set_session_factory(make_worker_session);
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        else ::unsetenv("HOME");
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Passes of the loop that only ever wait on the wake descriptors, until
    // `done` holds: a source without a descriptor leaves the wait asleep and
    // fails here. True when some pass took something in.
    bool woken_until(const std::function<bool()>& done) {
        bool arrived = false;
        while (!done()) {
            if (readable(wake_fds(app_), WAKE_DEADLINE_MS) <= 0) {
                ADD_FAILURE() << "nothing woke the wait";
                return arrived;
            }
            clear_wakes(app_);
            arrived |= process_pending(app_);
        }
        return arrived;
    }

    // After a pass, nothing is left to wake the next wait or to draw.
    void expect_quiet() {
        clear_wakes(app_);
        EXPECT_FALSE(process_pending(app_));
        EXPECT_EQ(readable(wake_fds(app_), 0), 0);
    }

    void use_scripted_connect() {
        set_connect_function([this](const Config&, const CredentialStore&) -> Result<BrokerSession> {
            return testing::make_scripted_session(handle_, AppState::make_new(), &feed_);
        });
    }

    void connect() {
        use_scripted_connect();
        start_connect(app_);
        ASSERT_TRUE(woken_until([&] { return !app_.connecting(); }));
        ASSERT_TRUE(app_.connected());
    }

    App app_{Config{}, std::make_shared<MemoryCredentialStore>()};
    fs::path home_;
    std::optional<std::string> saved_home_;
    std::shared_ptr<testing::ScriptedHandle> handle_;
    std::shared_ptr<Sender<BrokerEvent>> feed_;
    std::shared_ptr<testing::ManualCommands> commands_;
};

TEST_F(WakeTest, EachSourceWakesTheWaitAndIsTakenIn) {
    struct Case {
        const char* name;
        bool connected_first;
        std::function<void(WakeTest&)> arrive;
        std::function<bool(const App&)> taken;
    };
    const std::vector<Case> cases = {
        {"a connect's session", false, [](WakeTest& t) { t.use_scripted_connect(); start_connect(t.app_); },
         [](const App& app) { return app.connected(); }},
        {"a connect's error", false,
         [](WakeTest& t) {
             set_connect_function([](const Config&, const CredentialStore&) -> Result<BrokerSession> {
                 return Error::io("refused");
             });
             start_connect(t.app_);
         },
         [](const App& app) { return !app.connecting(); }},
        {"a connect thread that dies", false,
         [](WakeTest& t) {
             set_connect_function([](const Config&, const CredentialStore&) -> Result<BrokerSession> {
                 throw std::runtime_error("boom");
             });
             start_connect(t.app_);
         },
         [](const App& app) { return app.status == "Connection thread died"; }},
        {"a broker event", true,
         [](WakeTest& t) { t.feed_->send(PositionsUpdated{"", {testing::position("AAPL", 5)}}); },
         [](const App& app) { return app.state.positions.size() == 1; }},
        {"the end of the event stream, left ended", true,
         [](WakeTest& t) {
             t.app_.config.broker.auto_reconnect = false;
             t.feed_.reset();
         },
         [](const App& app) { return app.session()->stream_ended; }},
        {"the end of the event stream, reconnecting", true, [](WakeTest& t) { t.feed_.reset(); },
         [](const App& app) { return app.reconnecting(); }},
        {"a command's reply", true,
         [](WakeTest& t) {
             t.app_.session()->submit(SubscribeQuotesCommand{"MSFT", std::nullopt});
             t.commands_->run_all();
         },
         [](const App& app) { return app.session()->in_flight() == 0; }},
        {"the keyring's answer", false,
         [](WakeTest& t) { t.app_.keyring_task = start_keyring_load(t.app_.credentials); },
         [](const App& app) { return !app.keyring_task; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_ = App(Config{}, std::make_shared<MemoryCredentialStore>());
        if (c.connected_first) {
            connect();
            expect_quiet();
        }
        c.arrive(*this);
        EXPECT_TRUE(woken_until([&] { return c.taken(app_); }));
        expect_quiet();
        do_disconnect(app_);
    }
}

TEST_F(WakeTest, AnOrderLogThatFailsWakesTheWait) {
    fs::create_directories(home_ / ".local" / "share");
    { std::ofstream blocker(home_ / ".local" / "share" / "quorvane"); }
    connect();
    // The log can fail so fast that the connect's own pass already took it
    // in; otherwise its end must wake the wait.
    if (!app_.session()->order_log_failed) {
        EXPECT_TRUE(woken_until([&] { return app_.session()->order_log_failed; }));
    }
    EXPECT_TRUE(app_.session()->order_log_failed);
    EXPECT_EQ(app_.status.rfind("Order log failed: ", 0), 0u) << app_.status;
    expect_quiet();
}

// ---- The loop on a terminal over pipes ----

// Each input that changes the screen gets a frame without waiting out any
// time limit: the configured refresh is an hour, so a frame that only came
// on a timer would not come within the deadline.
TEST(RunLoopTest, ChangesAndKeysAreDrawnAtOnce) {
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
    Config config;
    config.tui.refresh_ms = 3600 * 1000;
    App app(config, std::make_shared<MemoryCredentialStore>());
    std::shared_ptr<testing::ManualCommands> commands;
    app.connection = testing::manual_session(std::make_shared<testing::ScriptedHandle>(), &commands);
    Sender<BrokerEvent> feed = commands->feed;
    term::TerminalOptions options;
    options.input_fd = input[0];
    options.output_fd = output[1];
    options.fallback_width = 100;
    options.fallback_height = 30;
    term::Terminal terminal(options);
    Status result;
    std::thread loop([&] { result = run_loop(app, terminal); });

    // Everything written until the frame that ends in END_SYNC.
    auto next_frame = [&]() -> std::string {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAKE_DEADLINE_MS);
        while (seen.find("\x1b[?2026l") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) != 1) continue;
            char chunk[65536];
            const ssize_t n = ::read(output[0], chunk, sizeof chunk);
            if (n > 0) seen.append(chunk, static_cast<size_t>(n));
        }
        return seen;
    };
    EXPECT_NE(next_frame().find("Positions (0)"), std::string::npos);

    feed.send(PositionsUpdated{"", {testing::position("AAPL", 5)}});
    EXPECT_NE(next_frame().find("AAPL"), std::string::npos);

    ASSERT_EQ(::write(input[1], "\t", 1), 1);  // the focus moves to Orders
    EXPECT_NE(next_frame().find("Tab:switch"), std::string::npos);

    ASSERT_EQ(::write(input[1], "q", 1), 1);
    loop.join();
    EXPECT_TRUE(result.ok());
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}

}  // namespace
}  // namespace quorvane::tui
