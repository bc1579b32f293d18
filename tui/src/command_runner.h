// Where a session's broker commands go: CommandRunner takes them without
// blocking; CommandWorker, the one the program uses, runs them on a thread of
// its own, one after the other in the order they came, and sends each back
// with its outcome. Tests put a runner of their own in its place and play
// the worker themselves.
#pragma once

#include <atomic>
#include <memory>

#include "command.h"
#include "quorvane/channel.h"
#include "quorvane/result.h"

namespace quorvane::tui {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Queues a command for the broker. Never blocks.
    virtual void submit(QueuedCommand command) = 0;
};

// The threads' names, as ps and debuggers show them: the session's commands,
// and its quote subscriptions.
inline constexpr const char* COMMAND_THREAD_NAME = "commands";
inline constexpr const char* QUOTE_THREAD_NAME = "quotes";

class CommandWorker : public CommandRunner {
public:
    // Starts the "commands" thread. It holds a share of `handle` and the
    // `replies` sender until it ends, which it does once this worker is gone
    // and the call in flight (if any) has returned.
    static Result<std::unique_ptr<CommandWorker>> start(std::shared_ptr<BrokerHandle> handle,
                                                        Sender<QueuedCommand> replies,
                                                        const char* thread_name = COMMAND_THREAD_NAME);

    // Commands still queued are abandoned (named in the debug log, never
    // sent); the one in flight finishes on the worker's thread, which is not
    // waited for.
    ~CommandWorker() override;

    void submit(QueuedCommand command) override;

private:
    CommandWorker(Sender<QueuedCommand> inbox, std::shared_ptr<std::atomic<bool>> stopped);

    Sender<QueuedCommand> inbox_;
    std::shared_ptr<std::atomic<bool>> stopped_;
};

}  // namespace quorvane::tui
