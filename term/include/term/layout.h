// Layout: splits a rectangle into consecutive chunks along one direction.
//
// The rule is deliberately simple and predictable:
//  1. Length(n) gets n cells; Percentage(p) gets floor(p * total / 100) of the
//     full size along the direction (after the margin).
//  2. Min(n) gets at least n cells. Whatever the fixed chunks and the Min
//     minimums leave over is shared among the Min chunks, evenly, the first
//     ones getting one extra cell each until the remainder is used up.
//  3. Chunks are placed one after the other. When their sizes add up to more
//     than the area, the chunks that cross the far edge are cut there and the
//     ones beyond it are empty (later chunks shrink first).
//  Leftover space with no Min chunk to absorb it stays unused at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "term/rect.h"

namespace quorvane::term {

enum class Direction { Vertical, Horizontal };

struct Constraint {
    enum class Kind { Length, Min, Percentage };
    Kind kind;
    uint16_t value;

    static Constraint length(uint16_t n) { return {Kind::Length, n}; }
    static Constraint min(uint16_t n) { return {Kind::Min, n}; }
    static Constraint percentage(uint16_t p) { return {Kind::Percentage, p}; }

    bool operator==(const Constraint&) const = default;
};

struct Layout {
    Direction direction = Direction::Vertical;
    std::vector<Constraint> constraints;
    // Cells left free on every side of the area before splitting.
    uint16_t margin = 0;

    static Layout vertical(std::vector<Constraint> c) {
        return Layout{Direction::Vertical, std::move(c), 0};
    }
    static Layout horizontal(std::vector<Constraint> c) {
        return Layout{Direction::Horizontal, std::move(c), 0};
    }
    Layout with_margin(uint16_t m) const { Layout l = *this; l.margin = m; return l; }

    // One rectangle per constraint, in order.
    std::vector<Rect> split(const Rect& area) const;
};

}  // namespace quorvane::term
