// A command runner the test plays the worker for: commands wait until the
// test runs them (on its own thread, against the session's handle), so key
// handling can be checked with a command still in flight and without
// threads or sleeps.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_runner.h"
#include "session.h"

namespace quorvane::testing {

using tui::CommandRunner;
using tui::QueuedCommand;
using tui::Session;

// What the test holds; the session's runner shares it.
class ManualCommands {
public:
    ManualCommands(std::shared_ptr<BrokerHandle> handle, Sender<QueuedCommand> replies)
        : handle_(std::move(handle)), replies_(std::move(replies)) {}

    // Runs the oldest queued command and sends its reply; false when none.
    bool run_one();
    // Runs every queued command, in order; the number run.
    size_t run_all();
    // Drops the queue without running anything.
    void drop_all() { queued_.clear(); }

    size_t queued() const { return queued_.size(); }
    // The in-flight texts of the queued commands, oldest first.
    std::vector<std::string> queued_texts() const;

    void push(QueuedCommand command) { queued_.push_back(std::move(command)); }

    // The broker's event stream, when manual_session made it: events sent
    // here reach the loop's intake; resetting it ends the stream.
    Sender<BrokerEvent> feed;

private:
    std::shared_ptr<BrokerHandle> handle_;
    Sender<QueuedCommand> replies_;
    std::deque<QueuedCommand> queued_;
};

// A session over `handle` whose commands go to `*commands` (created here).
// `events`: the broker's event stream (a fresh, empty one by default).
std::unique_ptr<Session> manual_session(std::shared_ptr<BrokerHandle> handle,
                                        std::shared_ptr<ManualCommands>* commands,
                                        std::optional<Receiver<BrokerEvent>> events = std::nullopt);

}  // namespace quorvane::testing
