// Limit prices on an instrument's price grid. A price computed from a quote
// and an offset carries binary noise (189.59 + 0.05 is 189.64000000000001);
// round_to_tick puts it on a multiple of the tick and returns the double
// nearest to that exact decimal, so every writer's shortest round-trip form
// shows the decimal itself ("189.64").
//
// Direction: an order built from the quote must not lose its place by the
// rounding. A hotkey BUY at ask + offset rounds UP to the tick (it stays
// marketable), a SELL at bid + offset rounds DOWN; close-half uses the same
// rule for the side it trades.
#pragma once

#include <string>

namespace quorvane {

class AppState;

// The tick used when an instrument gives none.
inline constexpr double DEFAULT_PRICE_TICK = 0.01;

enum class TickRounding { Up, Down };

// A buy rounds up, a sell down (see above).
constexpr TickRounding tick_rounding_for_buy(bool buy) { return buy ? TickRounding::Up : TickRounding::Down; }

// `price` moved to the nearest multiple of `tick` in `direction`. A price
// within a few units in the last place of a multiple (binary noise, less
// than a thousandth of the tick) is taken as on it and stays there. A
// non-finite or non-positive tick counts as unknown: DEFAULT_PRICE_TICK.
// Computed in integer arithmetic on the exact decimal forms of price and
// tick. A non-finite price, and one more than 10^20 ticks from zero, come
// back unchanged.
double round_to_tick(double price, double tick, TickRounding direction);

// The priceIncrement of the state's instrument for `symbol` when it is a
// finite number above 0, else DEFAULT_PRICE_TICK.
double price_tick(const AppState& state, const std::string& symbol);

}  // namespace quorvane
