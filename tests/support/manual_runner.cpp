/*
 * A command runner that leaves the test in charge of when commands run. ManualRunner is the runner
 * handed to the Session, and its submit only appends each command to a ManualCommands queue that
 * the test also holds. When the test calls run_one or run_all on its own thread, the oldest
 * command runs against the broker handle through tui::execute, and the whole QueuedCommand goes
 * back on a replies channel whose receiver the Session owns. manual_session builds this wiring
 * and, when no event stream is given, makes one whose sender the test drives through feed.
 */
#include "support/manual_runner.h"

namespace quorvane::testing {
namespace {

class ManualRunner : public CommandRunner {
public:
    // The queue is shared with the test, so it stays alive as long as either the session's runner
    // or the test still holds it.
    explicit ManualRunner(std::shared_ptr<ManualCommands> commands) : commands_(std::move(commands)) {}
    void submit(QueuedCommand command) override { commands_->push(std::move(command)); }

private:
    std::shared_ptr<ManualCommands> commands_;
};

}  // namespace

// The command leaves the queue before it runs, so queued() and queued_texts() no longer list it
// while tui::execute is working. Returns false without doing anything when the queue is empty.
bool ManualCommands::run_one() {
    if (queued_.empty()) return false;
    QueuedCommand item = std::move(queued_.front());
    queued_.pop_front();
    tui::execute(*handle_, item.command);
    // The QueuedCommand itself is sent back on the replies channel, so the session receives the
    // same item it submitted.
    replies_.send(std::move(item));
    return true;
}

// Runs until run_one finds the queue empty; with three commands queued it returns 3.
size_t ManualCommands::run_all() {
    size_t run = 0;
    while (run_one()) ++run;
    return run;
}

std::vector<std::string> ManualCommands::queued_texts() const {
    std::vector<std::string> texts;
    for (const QueuedCommand& item : queued_) texts.push_back(tui::in_flight_text(item.command));
    return texts;
}

// commands may be null, in which case the test keeps no way to reach the queue. events defaults to
// nullopt.
std::unique_ptr<Session> manual_session(std::shared_ptr<BrokerHandle> handle,
                                        std::shared_ptr<ManualCommands>* commands,
                                        std::optional<Receiver<BrokerEvent>> events) {
    // The sender goes to ManualCommands for replies, and the receiver goes to the Session built
    // below.
    auto [replies_tx, replies_rx] = make_channel<QueuedCommand>();
    auto shared = std::make_shared<ManualCommands>(handle, std::move(replies_tx));
    if (commands) *commands = shared;
    if (!events) {
        // The test feeds the stream through the shared object.
        auto [tx, rx] = make_channel<BrokerEvent>();
        shared->feed = std::move(tx);
        events = std::move(rx);
    }
    // By this point events always holds a stream, either the caller's or the one just made.
    return std::make_unique<Session>(std::move(handle), std::move(*events), std::make_unique<ManualRunner>(shared),
                                     std::move(replies_rx));
}

}  // namespace quorvane::testing
