/*
 * Names a position by its symbol, or else by its key's position code. The reference prefers uid,
 * then the position code, then an empty string.
 */
#include "quorvane/position_names.h"

namespace quorvane {

std::optional<std::string> position_symbol(const Position& position) {
    if (position.symbol) return position.symbol;
    if (position.positionKey && position.positionKey->positionCode) return position.positionKey->positionCode;
    return std::nullopt;
}

std::string position_reference(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return "";
}

}  // namespace quorvane
