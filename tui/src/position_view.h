// How the program names a position: its symbol for display and trading, and
// the reference a close request carries.
#pragma once

#include <optional>
#include <string>

#include "quorvane/types.h"

namespace quorvane::tui {

// The position's symbol, else its position code; absent when it has neither.
inline std::optional<std::string> position_symbol(const Position& position) {
    if (position.symbol) return position.symbol;
    if (position.positionKey && position.positionKey->positionCode) return position.positionKey->positionCode;
    return std::nullopt;
}

// The position's uid, else its position code, else "".
inline std::string position_reference(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return "";
}

}  // namespace quorvane::tui
