#include "run_tui.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "connection.h"
#include "keys.h"
#include "render.h"
#include "stderr_route.h"
#include "term/restore.h"

namespace quorvane::tui {
namespace {

using Clock = std::chrono::steady_clock;

// While events stream, frames are drawn at most this often.
constexpr auto MIN_FRAME_INTERVAL = std::chrono::milliseconds(10);
// How long quitting waits for the order log to write what is queued.
constexpr auto ORDER_LOG_EXIT_WAIT = std::chrono::milliseconds(3000);

int clamp_timeout(uint64_t ms) {
    return static_cast<int>(std::min<uint64_t>(ms, std::numeric_limits<int>::max()));
}

std::vector<int> wake_fds(const App& app) {
    std::vector<int> fds;
    if (app.connect_rx) fds.push_back(app.connect_rx->wake_fd());
    if (app.event_rx) fds.push_back(app.event_rx->wake_fd());
    return fds;
}

void quit(App& app) {
    std::optional<OrderLogger> logger = app.order_logger;
    do_disconnect(app);
    // Orders already queued are written before the process ends.
    if (logger) logger->wait_finished(ORDER_LOG_EXIT_WAIT);
}

}  // namespace

Error terminal_error(const term::IoError& error) { return Error::io(error.text); }

Status run_loop(App& app, term::Terminal& terminal, const std::function<void()>& each_pass) {
    if (auto entered = terminal.enter(); !entered.ok()) return terminal_error(entered.error());
    auto fail = [&](const term::IoError& error) -> Status {
        (void)terminal.leave();
        return terminal_error(error);
    };

    while (true) {
        if (each_pass) each_pass();
        // Reset the wake-ups before draining, so an event that arrives while
        // we work wakes the next wait instead of being missed.
        if (app.connect_rx) app.connect_rx->clear_wake();
        if (app.event_rx) app.event_rx->clear_wake();
        process_pending(app);

        auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, app); });
        if (!drawn.ok()) return fail(drawn.error());
        const auto frame_time = Clock::now();

        const std::vector<int> fds = wake_fds(app);
        auto waited = terminal.wait_for_key(clamp_timeout(app.refresh_ms), fds);
        if (!waited.ok()) return fail(waited.error());

        if (waited->kind == term::WaitResult::Kind::Woken) {
            // Coalesce frames while events stream; a key still gets through.
            const auto since = Clock::now() - frame_time;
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
