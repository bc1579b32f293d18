/*
 * Commands are tagged with a rising sequence number and remembered in `in_flight_` until a reply
 * with the same number is taken. Quote subscriptions go to their own runner when one exists. The
 * destructor drops both runners, logs any replies still queued, shuts the order log and hands the
 * handle to a detached disconnect thread.
 */
#include "session.h"

#include <fmt/format.h>

#include "debug_log.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::tui {

// The thread's name, as ps and debuggers show it.
constexpr const char* DISCONNECT_THREAD_NAME = "disconnect";

Session::Session(std::shared_ptr<BrokerHandle> handle, Receiver<BrokerEvent> events,
                 std::unique_ptr<CommandRunner> runner, Receiver<QueuedCommand> replies,
                 std::unique_ptr<CommandRunner> quote_runner)
    : handle_(std::move(handle)),
      broker_name_(handle_->broker_name()),
      events_(std::move(events)),
      runner_(std::move(runner)),
      quote_runner_(std::move(quote_runner)),
      replies_(std::move(replies)) {}

Session::~Session() {
    runner_.reset();
    quote_runner_.reset();
    QueuedCommand late;
    // Any reply still queued here no longer matters to the screen and is only named in the debug
    // log.
    while (replies_.try_recv(late) == RecvStatus::Value) {
        log_debug(fmt::format("reply after disconnect: {}\n", describe_outcome(late.command)));
    }
    if (order_logger) order_logger->shutdown();
    // A disconnect may wait on the network (a logout, a socket's close); the
    // screen does not. The thread holds the last share of the handle.
    auto thread = start_guarded_thread(DISCONNECT_THREAD_NAME, [handle = std::move(handle_)] { handle->disconnect(); });
    if (thread.ok()) thread->detach();
}

void Session::submit(Command command) {
    // Numbering starts at 1, so every command of the session gets a distinct seq for take_reply to
    // match.
    const uint64_t seq = next_seq_++;
    in_flight_.push_back(Pending{seq, tui::in_flight_text(command)});
    const bool quotes = std::holds_alternative<SubscribeQuotesCommand>(command);
    // Without a quote runner, subscriptions fall back to the main runner and queue with the other
    // commands.
    CommandRunner& runner = quotes && quote_runner_ ? *quote_runner_ : *runner_;
    runner.submit(QueuedCommand{seq, std::move(command)});
}

RecvStatus Session::take_reply(QueuedCommand& out) {
    const RecvStatus status = replies_.try_recv(out);
    if (status == RecvStatus::Value) {
        // Only the first entry with the reply's seq is removed; a reply with an unknown seq leaves
        // the list as it was.
        for (auto it = in_flight_.begin(); it != in_flight_.end(); ++it) {
            if (it->seq == out.seq) {
                in_flight_.erase(it);
                break;
            }
        }
    }
    return status;
}

std::string Session::in_flight_text() const {
    // Entries are pushed at the back, so walking backwards finds the newest; entries with empty
    // text are passed over.
    for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it) {
        if (!it->text.empty()) return it->text;
    }
    return {};
}

}  // namespace quorvane::tui
