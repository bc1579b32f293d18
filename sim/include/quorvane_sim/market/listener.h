// What a protocol front hears from the market. Every callback runs on the
// thread that drives the market (the simulator's io_context thread), inside
// the market call that caused it; a listener must not call back into the
// market's trading operations from a callback, but it may read the market.
#pragma once

#include <string>

#include "quorvane_sim/market/types.h"

namespace quorvane::sim {

class MarketListener {
public:
    virtual ~MarketListener() = default;

    // The top of book of a symbol changed (one call per symbol per step).
    virtual void on_quote(const Quote& /*quote*/) {}
    // A print on the tape.
    virtual void on_trade(const TradePrint& /*trade*/) {}
    // An order was created or changed; `order.version` has risen.
    virtual void on_order(const Order& /*order*/) {}
    // One of our orders filled, fully or in part. Follows the matching on_order.
    virtual void on_execution(const Execution& /*execution*/) {}
    // A position changed; a quantity of zero means it was closed and is gone.
    virtual void on_position(const Position& /*position*/) {}
    // Cash or positions of the account changed (after a fill). Metrics also
    // drift with every quote; fronts poll `Market::metrics` for that.
    virtual void on_account(const std::string& /*account_id*/) {}
    // A short-locate request was created or changed state.
    virtual void on_locate(const ShortLocate& /*locate*/) {}
};

}  // namespace quorvane::sim
