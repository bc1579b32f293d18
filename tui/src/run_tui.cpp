#include "run_tui.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include <fmt/format.h>

#include "connection.h"
#include "debug_log.h"
#include "keys.h"
#include "quorvane/blocking_guard.h"
#include "redraw.h"
#include "render.h"
#include "stderr_route.h"
#include "term/restore.h"

namespace quorvane::tui {
namespace {

using Clock = RedrawClock;

// Marks the thread for the loop's duration.
struct NonBlockingScope {
    NonBlockingScope() { mark_non_blocking_thread(true); }
    ~NonBlockingScope() { mark_non_blocking_thread(false); }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;
};

// While events stream, frames are drawn at most this often.
constexpr auto MIN_FRAME_INTERVAL = std::chrono::milliseconds(10);
// How long quitting waits for the order log to write what is queued.
constexpr auto ORDER_LOG_EXIT_WAIT = std::chrono::milliseconds(3000);

void quit(App& app) {
    std::optional<OrderLogger> logger;
    if (const Session* session = app.session()) logger = session->order_logger;
    else if (const Reconnecting* reconnecting = app.reconnect_state()) logger = reconnecting->order_logger;
    do_disconnect(app);
    // Orders already queued are written before the process ends.
    if (logger) logger->wait_finished(ORDER_LOG_EXIT_WAIT);
}

}  // namespace

Error terminal_error(const term::IoError& error) { return Error::io(error.text); }

Status run_loop(App& app, term::Terminal& terminal, const std::function<void()>& each_pass) {
    // From here on this thread only reduces and draws: anything that would
    // wait on the network, the keyring or another process is a bug.
    NonBlockingScope screen_thread;
    if (auto entered = terminal.enter(); !entered.ok()) return terminal_error(entered.error());
    auto fail = [&](const term::IoError& error) -> Status {
        (void)terminal.leave();
        return terminal_error(error);
    };

    // Every status line goes to the debug log whole: the footer may have to
    // cut a long one short.
    std::string logged_status;
    // `refresh_ms` is the shortest spacing of frames that only the clock asks
    // for (a countdown ticking). Nothing else waits for it: every other
    // change wakes the wait through a descriptor and is drawn at once
    // (coalesced over MIN_FRAME_INTERVAL while events stream), and with no
    // clock-dependent text on screen the wait has no limit.
    FrameSchedule schedule(std::chrono::milliseconds(std::min<uint64_t>(app.refresh_ms, INT_MAX)));
    while (true) {
        if (each_pass) each_pass();
        // Reset the wake-ups before draining, so an event that arrives while
        // we work wakes the next wait instead of being missed.
        clear_wakes(app);
        if (process_pending(app)) schedule.mark_dirty();
        if (app.status != logged_status) {
            logged_status = app.status;
            if (!logged_status.empty()) log_debug(fmt::format("status: {}\n", logged_status));
            schedule.mark_dirty();
        }
        if (terminal.resize_pending()) schedule.mark_dirty();

        if (schedule.frame_due(Clock::now())) {
            auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, app); });
            if (!drawn.ok()) return fail(drawn.error());
            const auto now = Clock::now();
            schedule.frame_drawn(now, next_redraw_at(app, now));
        }

        const std::vector<int> fds = wake_fds(app);
        auto waited = terminal.wait_for_key(schedule.wait_ms(Clock::now()), fds);
        if (!waited.ok()) return fail(waited.error());

        if (waited->kind == term::WaitResult::Kind::Woken) {
            // Coalesce frames while events stream; a key still gets through.
            const auto since = Clock::now() - schedule.last_frame();
            if (since < MIN_FRAME_INTERVAL) {
                const auto remaining =
                    std::chrono::duration_cast<std::chrono::milliseconds>(MIN_FRAME_INTERVAL - since);
                waited = terminal.wait_for_key(static_cast<int>(remaining.count()) + 1, {});
                if (!waited.ok()) return fail(waited.error());
            }
        }
        if (waited->kind == term::WaitResult::Kind::Key && waited->key.kind == term::KeyEventKind::Press) {
            if (handle_key(app, waited->key)) {
                quit(app);
                if (auto left = terminal.leave(); !left.ok()) return terminal_error(left.error());
                return {};
            }
            schedule.mark_dirty();
        }
    }
}

Status run_tui(App& app) {
    term::install_restore_handlers();
    StderrRoute stderr_route;
    term::Terminal terminal;
    // A debug log chosen in the configuration editor takes the library's
    // lines from the next pass on.
    Status result = run_loop(app, terminal, [&] { stderr_route.refresh(); });
    if (result.ok()) {
        // The program ends now; a connect still running may yet write a line.
        stderr_route.keep_until_exit();
    } else {
        stderr_route.restore();  // the error is reported on standard error
    }
    return result;
}

}  // namespace quorvane::tui
