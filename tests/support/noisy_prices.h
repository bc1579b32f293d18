// Limit prices as the program computes them (a quote plus an offset, in
// binary floating point) with the instrument's tick and the rounding
// direction, and the text each broker's wire must carry once the price is
// on the tick. Shared by the rounding tests and both brokers' writer tests.
#pragma once

#include <vector>

#include "quorvane/price_tick.h"

namespace quorvane::testing {

struct NoisyPrice {
    const char* name;
    double price;  // as computed, noise included
    double tick;
    TickRounding direction;
    const char* json;  // DXtrade "limitPrice" (a whole price keeps ".0")
    const char* tws;   // TWS lmtPrice field
};

inline std::vector<NoisyPrice> noisy_prices() {
    using enum TickRounding;
    return {
        {"AskPlusNickelUp", 189.59 + 0.05, 0.01, Up, "189.64", "189.64"},
        {"AskPlusNickelDown", 189.59 + 0.05, 0.01, Down, "189.64", "189.64"},
        {"TenthPlusTwoTenths", 0.1 + 0.2, 0.01, Up, "0.3", "0.3"},
        {"TenthPlusTwoTenthsDown", 0.1 + 0.2, 0.01, Down, "0.3", "0.3"},
        {"BetweenTicksUp", 189.601, 0.01, Up, "189.61", "189.61"},
        {"BetweenTicksDown", 189.609, 0.01, Down, "189.6", "189.6"},
        {"HundredThousandthTickUp", 0.00012 + 0.0000315, 1e-5, Up, "0.00016", "0.00016"},
        {"HundredThousandthTickDown", 0.00012 + 0.0000315, 1e-5, Down, "0.00015", "0.00015"},
        {"OneTickOfHundredThousandth", 0.000004, 1e-5, Up, "1e-05", "1e-05"},
        {"QuarterTickUp", 10.1, 0.25, Up, "10.25", "10.25"},
        {"QuarterTickDownToWhole", 10.1, 0.25, Down, "10.0", "10.0"},
        {"NickelTickUp", 189.62, 0.05, Up, "189.65", "189.65"},
        {"NickelTickDown", 189.62, 0.05, Down, "189.6", "189.6"},
        {"NegativeOffsetOnTick", 10.00 - 0.05, 0.01, Down, "9.95", "9.95"},
        {"NegativeOffsetNickelDown", 10.00 - 0.07, 0.05, Down, "9.9", "9.9"},
        {"NegativeOffsetNickelUp", 10.00 - 0.07, 0.05, Up, "9.95", "9.95"},
        {"HugeOnTick", 12345678.91 + 0.01, 0.01, Up, "12345678.92", "12345678.92"},
        {"HugeBetweenTicks", 98765432109.876, 0.01, Down, "98765432109.87", "98765432109.87"},
        // The JSON writer's own spelling from 10^15 on: still exact, shortest digits.
        {"HugeWhole", 1e15 + 0.3, 0.5, Up, "1.0000000000000005e+15", "1000000000000000.5"},
        {"WholeStaysWhole", 12.0, 0.01, Up, "12.0", "12.0"},
        {"UnknownTickIsCent", 189.59 + 0.05, 0.0, Up, "189.64", "189.64"},
    };
}

}  // namespace quorvane::testing
