// The arithmetic of a net position with average cost: what a fill does to
// quantity, average price and realized profit and loss. Pure functions.
#pragma once

#include "quorvane_sim/market/types.h"

namespace quorvane::sim {

struct FillEffect {
    double closed_quantity = 0.0;  // shares that reduced the position
    double opened_quantity = 0.0;  // shares that opened or added to it
    double realized_pnl = 0.0;     // (fill price - average) x closed shares, sign by direction
};

// Applies a fill of `quantity` shares (positive) at `price` to `position`.
// Adding keeps a weighted average cost; reducing realizes P&L against the
// average and keeps it; a fill through zero closes the old side and opens the
// new one at the fill price. Realized P&L accumulates in the position.
FillEffect apply_fill(Position& position, Side side, double quantity, double price);

// Unrealized P&L of the position at `mark`.
double open_pnl(const Position& position, double mark);

// Whether an order on `side` would reduce a position of `position_quantity`.
bool reduces(double position_quantity, Side side);

}  // namespace quorvane::sim
