// How a position is named: the symbol it is shown and traded under, and the
// reference a close request carries. Both connectors fill positions so that
// these give the right answer, and the screen and keys use nothing else.
#pragma once

#include <optional>
#include <string>

#include "quorvane/types.h"

namespace quorvane {

// The position's symbol, else its position code; absent when it has neither
// (the screen then shows "?").
std::optional<std::string> position_symbol(const Position& position);

// The position's uid, else its position code, else "".
std::string position_reference(const Position& position);

}  // namespace quorvane
