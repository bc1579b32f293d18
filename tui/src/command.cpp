/*
 * Runs broker commands and turns them into text. execute, on the session's worker thread, visits
 * the Command variant and stores each broker call's result in the command's own reply fields.
 * order_text and in_flight_text give what the screen shows before a reply; describe_outcome turns
 * a filled-in command into one log line. Multi-step commands stop at the first failure, which
 * leaves the later results empty, and the text helpers show those as "not run".
 */
#include "command.h"

#include <fmt/format.h>

#include "hotkeys.h"
#include "overloaded.h"

namespace quorvane::tui {
namespace {

std::string outcome_text(const std::optional<Result<std::string>>& reply) {
    // An empty optional means the call was never made, for example a later step after an earlier
    // one failed.
    if (!reply) return "not run";
    return reply->ok() ? fmt::format("ok: {}", **reply) : fmt::format("error: {}", reply->error().to_string());
}

std::string outcome_text(const std::optional<Status>& reply) {
    if (!reply) return "not run";
    return reply->ok() ? "ok" : fmt::format("error: {}", reply->error().to_string());
}

std::string order_words(const OrderRequest& request) {
    const char* side = request.side == Side::Buy ? "Buy" : "Sell";
    // A limit order without a price falls through to the market wording.
    if (request.type == OrderType::Limit && request.limit_price) {
        return fmt::format("{} {} ×{} @ {:.2f}", side, request.symbol, truncated_quantity(request.quantity),
                           *request.limit_price);
    }
    return fmt::format("{} {} ×{} at market", side, request.symbol, truncated_quantity(request.quantity));
}

}  // namespace

std::string order_text(const PlaceOrderCommand& command) {
    // Close-half orders always print a price; with none set it shows as 0.00 from value_or(0.0).
    if (command.origin == OrderOrigin::CloseHalf) {
        return fmt::format("Close ½ {} ×{} @ {:.2f}", command.request.symbol,
                           truncated_quantity(command.request.quantity), command.request.limit_price.value_or(0.0));
    }
    return order_words(command.request);
}

void execute(BrokerHandle& handle, Command& command) {
    // Each handler writes only into the command passed by reference, and that same value then
    // travels back as the reply.
    std::visit(Overloaded{
                   [&](PlaceOrderCommand& c) { c.reply = handle.place_order(c.request); },
                   [&](CancelOrderCommand& c) { c.reply = handle.cancel_order(c.account_id, c.order_key); },
                   [&](ClosePositionCommand& c) { c.reply = handle.close_position(c.position_ref, c.symbol); },
                   [&](SwitchAccountCommand& c) {
                       c.reply = handle.switch_account(c.account_id);
                       // Order history is requested only after the switch succeeds, so a failed
                       // switch leaves history_reply empty.
                       if (c.reply->ok()) {
                           c.history_reply = handle.request_order_history(c.history_range.first, c.history_range.second);
                       }
                   },
                   [&](RefreshCommand& c) {
                       c.positions = handle.get_positions();
                       // Each step runs only if the one before it succeeded, so a failed
                       // get_positions leaves orders and history_reply empty.
                       if (!c.positions->ok()) return;
                       c.orders = handle.get_orders();
                       if (!c.orders->ok()) return;
                       c.history_reply = handle.request_order_history(c.history_range.first, c.history_range.second);
                   },
                   [&](SubscribeQuotesCommand& c) { c.reply = handle.subscribe_quotes({c.symbol}); },
               },
               command);
}

// Subscriptions give an empty string, which submit_command takes as leaving the status line alone.
std::string in_flight_text(const Command& command) {
    return std::visit(Overloaded{
                          [](const PlaceOrderCommand& c) { return fmt::format("Sending {}…", order_text(c)); },
                          [](const CancelOrderCommand& c) { return fmt::format("Sending cancel of {}…", c.order_key); },
                          [](const ClosePositionCommand& c) { return fmt::format("Sending close of {}…", c.symbol); },
                          [](const SwitchAccountCommand& c) { return fmt::format("Switching to {}…", c.account_id); },
                          [](const RefreshCommand&) { return std::string("Refreshing…"); },
                          [](const SubscribeQuotesCommand&) { return std::string(); },
                      },
                      command);
}

std::string describe_outcome(const Command& command) {
    return std::visit(Overloaded{
                          [](const PlaceOrderCommand& c) {
                              // The request is named through order_words, so a close-half order
                              // appears here as a plain Buy or Sell line.
                              return fmt::format("place {}: {}", order_words(c.request), outcome_text(c.reply));
                          },
                          [](const CancelOrderCommand& c) {
                              return fmt::format("cancel {}: {}", c.order_key, outcome_text(c.reply));
                          },
                          [](const ClosePositionCommand& c) {
                              return fmt::format("close {}: {}", c.symbol, outcome_text(c.reply));
                          },
                          [](const SwitchAccountCommand& c) {
                              return fmt::format("switch to {}: {}", c.account_id, outcome_text(c.reply));
                          },
                          [](const RefreshCommand& c) {
                              // Each of the two results shows "not run", a count such as "3
                              // positions", or the error text.
                              std::string positions = !c.positions ? "not run"
                                                      : c.positions->ok()
                                                          ? fmt::format("{} positions", (*c.positions)->size())
                                                          : c.positions->error().to_string();
                              std::string orders = !c.orders ? "not run"
                                                   : c.orders->ok() ? fmt::format("{} orders", (*c.orders)->size())
                                                                    : c.orders->error().to_string();
                              // The history reply is left out of the refresh line.
                              return fmt::format("refresh: {}, {}", positions, orders);
                          },
                          [](const SubscribeQuotesCommand& c) {
                              return fmt::format("subscribe quotes {}: {}", c.symbol, outcome_text(c.reply));
                          },
                      },
                      command);
}

}  // namespace quorvane::tui
