// Session: everything that lives only while the program is connected to a
// broker — the command handle, the event stream, the command worker and its
// replies, the order-log link and what the screen marks about them. It is
// built when a connect succeeds and its stream starts, and dropped as a whole
// on disconnect; dropping it ends the connection without waiting for the
// broker.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "command.h"
#include "command_runner.h"
#include "order_logger.h"
#include "quorvane/broker.h"
#include "quorvane/channel.h"

namespace quorvane::tui {

class Session {
public:
    // `runner`: where commands go (a CommandWorker over `handle` in the
    // program); `replies`: the receiving end the runners answer on.
    // `quote_runner`, when given, takes the quote subscriptions, so that the
    // quotes of the row the trader moves to never wait behind an order the
    // broker is slow to answer (nor an order behind a slow subscription);
    // without it they queue with the rest.
    Session(std::shared_ptr<BrokerHandle> handle, Receiver<BrokerEvent> events,
            std::unique_ptr<CommandRunner> runner, Receiver<QueuedCommand> replies,
            std::unique_ptr<CommandRunner> quote_runner = nullptr);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Abandons queued commands, names replies that came too late in the
    // debug log, closes the order log's channel, and asks the broker to
    // disconnect on a thread of its own.
    ~Session();

    // Queues a command and remembers it as in flight until its reply is taken.
    void submit(Command command);

    // The next reply that has arrived, if any. Replies of one runner come in
    // the order its commands were given.
    RecvStatus take_reply(QueuedCommand& out);

    // The text of the newest command still in flight that is worth showing,
    // or empty.
    std::string in_flight_text() const;
    size_t in_flight() const { return in_flight_.size(); }

    const std::string& broker_name() const { return broker_name_; }
    // Present while connected; calling it on the main thread would block.
    const std::shared_ptr<BrokerHandle>& handle() const { return handle_; }

    // The broker's event stream; empty once it has ended.
    std::optional<Receiver<BrokerEvent>>& events() { return events_; }
    const std::optional<Receiver<BrokerEvent>>& events() const { return events_; }
    const Receiver<QueuedCommand>& replies() const { return replies_; }

    // The stream ended while connected: the data on screen no longer moves.
    bool stream_ended = false;
    // What the connector last said before its stream ended (StreamLost).
    std::string stream_lost_reason;
    // The broker's own link to its servers is down (TWS 1100 until 1101/1102).
    bool broker_link_down = false;
    // The order log's thread ended with an error: orders are not recorded.
    bool order_log_failed = false;
    std::optional<OrderLogger> order_logger;

private:
    struct Pending {
        uint64_t seq;
        std::string text;
    };

    std::shared_ptr<BrokerHandle> handle_;
    std::string broker_name_;
    std::optional<Receiver<BrokerEvent>> events_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<CommandRunner> quote_runner_;
    Receiver<QueuedCommand> replies_;
    std::deque<Pending> in_flight_;
    uint64_t next_seq_ = 1;
};

}  // namespace quorvane::tui
