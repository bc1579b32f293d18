/*
 * Books a fill against a signed position: the part that faces the position closes first at its
 * average price and realizes profit, and whatever is left opens or extends the position at a
 * size-weighted average price. open_pnl values what is held against a mark, and reduces decides
 * which side closes.
 */
#include "quorvane_sim/market/position_math.h"

#include <algorithm>
#include <cmath>

namespace quorvane::sim {

FillEffect apply_fill(Position& position, Side side, double quantity, double price) {
    FillEffect effect;
    const double sign = side_sign(side);
    const double held = position.quantity;

    // Example: long 10 at 100, sell 15 at 110: 10 close for 100 realized, the quantity reaches 0
    // and the average resets, then 5 open short at 110.
    if (held != 0.0 && reduces(held, side)) {
        effect.closed_quantity = std::min(quantity, std::fabs(held));
        // A long gains when sold above cost; a short when bought back below it.
        const double direction = held > 0.0 ? 1.0 : -1.0;
        effect.realized_pnl = direction * (price - position.average_price) * effect.closed_quantity;
        position.quantity = held + sign * effect.closed_quantity;
        position.realized_pnl += effect.realized_pnl;
        if (position.quantity == 0.0) position.average_price = 0.0;
    }

    const double rest = quantity - effect.closed_quantity;
    if (rest > 0.0) {
        effect.opened_quantity = rest;
        const double before = std::fabs(position.quantity);
        const double after = before + rest;
        // Weights use absolute sizes, and after is at least rest, which is above zero, so the
        // division never sees zero.
        position.average_price = (position.average_price * before + price * rest) / after;
        position.quantity += sign * rest;
    }
    return effect;
}

double open_pnl(const Position& position, double mark) {
    return position.quantity * (mark - position.average_price);
}

bool reduces(double position_quantity, Side side) {
    return (position_quantity > 0.0 && side == Side::Sell) || (position_quantity < 0.0 && side == Side::Buy);
}

}  // namespace quorvane::sim
