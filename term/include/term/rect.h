// Rect: an axis-aligned area of cells. Arithmetic saturates (never wraps),
// so a widget drawn into a too-small area gets an empty one, not garbage.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quorvane::term {

struct Rect {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    static constexpr uint16_t clamp16(long v) {
        return static_cast<uint16_t>(std::clamp<long>(v, 0, UINT16_MAX));
    }

    constexpr uint16_t left() const { return x; }
    constexpr uint16_t top() const { return y; }
    // One past the last column / row (saturating).
    constexpr uint16_t right() const { return clamp16(long{x} + width); }
    constexpr uint16_t bottom() const { return clamp16(long{y} + height); }
    constexpr uint32_t area() const { return uint32_t{width} * height; }
    constexpr bool is_empty() const { return width == 0 || height == 0; }

    constexpr bool contains(uint16_t px, uint16_t py) const {
        return px >= x && px < right() && py >= y && py < bottom();
    }

    // The area inside a margin on every side; empty when the margin does not fit.
    constexpr Rect inner(uint16_t horizontal, uint16_t vertical) const {
        if (long{width} < 2L * horizontal || long{height} < 2L * vertical) return Rect{x, y, 0, 0};
        return Rect{clamp16(long{x} + horizontal), clamp16(long{y} + vertical),
                    static_cast<uint16_t>(width - 2 * horizontal),
                    static_cast<uint16_t>(height - 2 * vertical)};
    }

    // The common part of both rectangles; zero-sized when they do not meet.
    constexpr Rect intersection(const Rect& other) const {
        uint16_t x1 = std::max(x, other.x);
        uint16_t y1 = std::max(y, other.y);
        uint16_t x2 = std::min(right(), other.right());
        uint16_t y2 = std::min(bottom(), other.bottom());
        return Rect{x1, y1, static_cast<uint16_t>(x2 > x1 ? x2 - x1 : 0),
                    static_cast<uint16_t>(y2 > y1 ? y2 - y1 : 0)};
    }

    constexpr bool intersects(const Rect& other) const { return !intersection(other).is_empty(); }

    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace quorvane::term
