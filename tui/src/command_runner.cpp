/*
 * Runs a session's commands on a detached thread fed by a channel. start creates the channel and a
 * shared stopped flag. The thread takes commands in order, executes them on the handle and sends
 * each back on replies. The destructor only sets the flag: the thread then drops any queued
 * commands, and a reply that finishes after that is logged, not sent.
 */
#include "command_runner.h"

#include <fmt/format.h>

#include "debug_log.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::tui {

CommandWorker::CommandWorker(Sender<QueuedCommand> inbox, std::shared_ptr<std::atomic<bool>> stopped)
    : inbox_(std::move(inbox)), stopped_(std::move(stopped)) {}

Result<std::unique_ptr<CommandWorker>> CommandWorker::start(std::shared_ptr<BrokerHandle> handle,
                                                            Sender<QueuedCommand> replies, const char* thread_name) {
    auto [inbox, queue] = make_channel<QueuedCommand>();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto thread = start_guarded_thread(
        thread_name,
        [handle = std::move(handle), replies = std::move(replies), queue = std::move(queue), stopped]() mutable {
            QueuedCommand item;
            // Ends once the worker is gone (its sender dropped) and the queue is empty.
            while (queue.recv(item) == RecvStatus::Value) {
                // The flag is checked before each command, so work still queued once the worker is
                // gone is skipped rather than sent to the broker.
                if (stopped->load()) {
                    log_debug(fmt::format("command abandoned at disconnect: {}\n", describe_outcome(item.command)));
                    continue;
                }
                execute(*handle, item.command);
                std::string outcome = describe_outcome(item.command);
                // A reply whose session is gone reaches nobody but the debug log.
                if (stopped->load() || !replies.send(std::move(item))) {
                    log_debug(fmt::format("reply after disconnect: {}\n", outcome));
                }
            }
        },
        [](const Error& error) { log_debug(fmt::format("command worker failed: {}\n", error.to_string())); });
    if (!thread.ok()) return thread.take_error();
    // The thread is detached, so destroying the worker never waits on a blocking broker call.
    thread->detach();
    return std::unique_ptr<CommandWorker>(new CommandWorker(std::move(inbox), std::move(stopped)));
}

CommandWorker::~CommandWorker() { stopped_->store(true); }

void CommandWorker::submit(QueuedCommand command) { inbox_.send(std::move(command)); }

}  // namespace quorvane::tui
