// OrderEntry: the order entry form's content. The form opens with b / s,
// is prefilled from the focused row and the live quote, and sends limit or
// market orders.
#pragma once

#include <string>

#include "quorvane/order_request.h"

namespace quorvane::tui {

// The form's choices are the order's own.
using OrderSide = quorvane::Side;
using OrderKind = quorvane::OrderType;
using TimeInForce = quorvane::TimeInForce;

// Focus positions of the form's fields.
enum OrderEntryField : int {
    OE_SYMBOL = 0,
    OE_QTY = 1,
    OE_PRICE = 2,
    OE_SIDE = 3,
    OE_TYPE = 4,
    OE_TIF = 5,
};

struct OrderEntry {
    std::string symbol;
    std::string qty;
    std::string price;
    std::string message;
    OrderSide side = OrderSide::Buy;
    OrderKind order_type = OrderKind::Limit;
    TimeInForce tif = TimeInForce::Day;
    int focus = OE_SYMBOL;

    bool operator==(const OrderEntry&) const = default;
};

struct App;

// b / s: opens the form for `side`, prefilled with the focused row's symbol
// (else the active symbol) and the quote's price. Without a connection it
// only sets app.status.
void open_order_entry(App& app, OrderSide side);

// Flips the focused choice (side, type or time in force); text fields: nothing.
void toggle_oe_field(App& app);

// Fills the price from the quote of the form's symbol: the ask (BUY) or bid
// (SELL), else the last price, as "{:.2f}". Unchanged without a quote.
void prefill_order_price(App& app);

// Enter: validates the form and places the order; the outcome goes to the
// form's message and the form stays open.
void send_order_entry(App& app);

}  // namespace quorvane::tui
