// OrderEntry: the order entry form's content. The form opens with b / s,
// is prefilled from the focused row and the live quote, and sends limit or
// market orders.
#pragma once

#include <string>

namespace quorvane::tui {

enum class OrderSide { Buy, Sell };
enum class OrderKind { Limit, Market };
enum class TimeInForce { Day, Gtc };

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

}  // namespace quorvane::tui
