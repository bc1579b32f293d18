// Broker commands: what a key asks of the broker, as a value. Key handlers
// build them on the main thread; the session's worker runs them against the
// BrokerHandle (execute) and sends them back with their outcome filled in;
// the main thread then writes the outcome to the screen (command_replies).
// Each command carries what the reply needs to say, so the reply can be
// reduced without looking anything up again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/broker.h"
#include "quorvane/order_request.h"

namespace quorvane::tui {

// Where an order came from decides where its outcome is written.
enum class OrderOrigin {
    Hotkey,     // a limit_buy / limit_sell hotkey: "Buy TSLA ×1 @ 248.40 → {reply}"
    CloseHalf,  // the close_half hotkey: "Close ½ TSLA ×1 @ 248.40 → {reply}"
    Form,       // the order entry form: its message line, "Sent: {reply}"
};

struct PlaceOrderCommand {
    OrderRequest request;
    OrderOrigin origin = OrderOrigin::Form;
    std::optional<Result<std::string>> reply;
};

struct CancelOrderCommand {
    std::string account_id;
    std::string order_key;
    std::optional<Result<std::string>> reply;
};

struct ClosePositionCommand {
    std::string position_ref;
    std::string symbol;
    // "Closing {symbol}" or, when the side and quantity are known, the longer
    // "Closing {symbol}: {side} {qty} at market".
    std::string success_text;
    std::optional<Result<std::string>> reply;
};

// switch_account, then (on success) the day's order history.
struct SwitchAccountCommand {
    std::string account_id;
    std::pair<int64_t, int64_t> history_range;
    std::optional<Status> reply;
    std::optional<Status> history_reply;
};

// get_positions, get_orders, then the day's order history.
struct RefreshCommand {
    std::string account_id;
    std::pair<int64_t, int64_t> history_range;
    std::optional<Result<std::vector<Position>>> positions;
    std::optional<Result<std::vector<Order>>> orders;
    std::optional<Status> history_reply;
};

struct SubscribeQuotesCommand {
    std::string symbol;
    std::optional<Status> reply;
};

using Command = std::variant<PlaceOrderCommand, CancelOrderCommand, ClosePositionCommand, SwitchAccountCommand,
                             RefreshCommand, SubscribeQuotesCommand>;

// A command on its way to the worker or back, numbered in the order the keys
// were pressed.
struct QueuedCommand {
    uint64_t seq = 0;
    Command command;
};

// Runs the command's broker calls and fills in its outcome. Blocking: only
// for the session's worker (and tests that play the worker).
void execute(BrokerHandle& handle, Command& command);

// An order as the status line names it: "Buy TSLA ×1 @ 248.40", "Sell AAPL
// ×2 at market", "Close ½ TSLA ×5 @ 248.40".
std::string order_text(const PlaceOrderCommand& command);

// What the screen shows while the command is in flight, e.g.
// "Sending Buy TSLA ×1 @ 248.40…"; empty for commands not worth a word
// (quote subscriptions).
std::string in_flight_text(const Command& command);

// One line naming the command and its outcome, for the debug log of a reply
// that arrives after its session is gone.
std::string describe_outcome(const Command& command);

}  // namespace quorvane::tui
