// The commands of the control listener, one per line of text:
//
//   quote SYMBOL BID ASK     put the symbol's top of book there and push it,
//                            at once, to every subscriber of the symbol; the
//                            symbol leaves the random walk for good, so its
//                            quotes come only from these commands
//   rate STEPS_PER_SECOND    the random walk's pace (0 freezes it)
//
// Words are separated by blanks; numbers are plain decimals. Parsing only:
// the simulator runs what comes out.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quorvane::sim {

struct QuoteCommand {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
};

struct RateCommand {
    double steps_per_second = 0.0;
};

// Why a line is not a command, in English.
struct ControlParseError {
    std::string message;
};

using ControlCommand = std::variant<QuoteCommand, RateCommand, ControlParseError>;

ControlCommand parse_control_command(std::string_view line);

}  // namespace quorvane::sim
