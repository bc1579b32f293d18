#include "quorvane/price_tick.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "quorvane/state.h"

namespace quorvane {
namespace {

__extension__ typedef __int128 Int;  // steps and scaled digits up to about 10^37

// value = digits * 10^exponent, exactly.
struct Decimal {
    Int digits = 0;
    int exponent = 0;
};

constexpr int MAX_SCALE = 20;     // powers of ten the arithmetic below takes
constexpr double NOISE_ULPS = 4;  // what an addition or two leaves on a price

Int pow10(int n) {
    Int out = 1;
    for (int i = 0; i < n; ++i) out *= 10;
    return out;
}

// Reads to_chars' scientific text ("-1.8964e+02") as a Decimal; trailing
// zeros of the digits move into the exponent.
std::optional<Decimal> read_scientific(const char* begin, const char* end) {
    Decimal out;
    bool negative = false;
    const char* p = begin;
    if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    int fraction_digits = 0;
    bool in_fraction = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            in_fraction = true;
            continue;
        }
        out.digits = out.digits * 10 + (*p - '0');
        if (in_fraction) ++fraction_digits;
    }
    if (p == end) return std::nullopt;
    ++p;  // 'e'
    if (p != end && *p == '+') ++p;
    int exponent = 0;
    if (std::from_chars(p, end, exponent).ec != std::errc()) return std::nullopt;
    out.exponent = exponent - fraction_digits;
    while (out.digits != 0 && out.digits % 10 == 0) {
        out.digits /= 10;
        ++out.exponent;
    }
    if (negative) out.digits = -out.digits;
    return out;
}

// The shortest round-trip decimal of a double: 0.01 is 1 * 10^-2, 0.25 is
// 25 * 10^-2, 189.59 + 0.05 is 18964000000000001 * 10^-14.
std::optional<Decimal> shortest_decimal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    return read_scientific(buffer, end);
}

Int floor_div(Int num, Int den) {  // den > 0
    Int q = num / den;
    if (num % den != 0 && num < 0) --q;
    return q;
}

Int ceil_div(Int num, Int den) {  // den > 0
    Int q = num / den;
    if (num % den != 0 && num > 0) ++q;
    return q;
}

std::string int_text(Int value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string out;
    for (; value != 0; value /= 10) out.insert(out.begin(), static_cast<char>('0' + (negative ? -(value % 10) : value % 10)));
    if (negative) out.insert(out.begin(), '-');
    return out;
}

// The double nearest to digits * 10^exponent. When both factors are exact
// doubles the one IEEE division (or multiplication) is correctly rounded;
// otherwise the decimal text is read, which is correctly rounded too.
double nearest_double(Int digits, int exponent) {
    constexpr Int EXACT = Int(1) << 53;
    const Int magnitude = digits < 0 ? -digits : digits;
    if (magnitude <= EXACT && exponent <= 0 && exponent >= -22) {
        return static_cast<double>(digits) / static_cast<double>(pow10(-exponent));
    }
    if (exponent >= 0 && exponent <= 22 && magnitude <= EXACT / pow10(exponent)) {
        return static_cast<double>(digits * pow10(exponent));
    }
    const std::string text = int_text(digits) + "e" + std::to_string(exponent);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace

double round_to_tick(double price, double tick, TickRounding direction) {
    if (!std::isfinite(price)) return price;
    if (!std::isfinite(tick) || !(tick > 0)) tick = DEFAULT_PRICE_TICK;
    const std::optional<Decimal> p = shortest_decimal(price);
    const std::optional<Decimal> t = shortest_decimal(tick);
    if (!p || !t || t->digits <= 0) return price;

    // price / tick = num / den, exactly.
    const int shift = p->exponent - t->exponent;
    if (shift > MAX_SCALE) return price;  // beyond 10^20 ticks: no finer than the double itself
    const Int limit = pow10(MAX_SCALE);
    Int steps = 0;
    if (shift < -MAX_SCALE) {
        // |price| is far below one tick: the quotient lies strictly inside (-1, 1).
        if (p->digits > 0) steps = direction == TickRounding::Up ? 1 : 0;
        else if (p->digits < 0) steps = direction == TickRounding::Up ? 0 : -1;
        return nearest_double(steps * t->digits, t->exponent);
    }
    const Int num = shift >= 0 ? p->digits * pow10(shift) : p->digits;
    const Int den = shift >= 0 ? t->digits : t->digits * pow10(-shift);

    // A price a few units in the last place away from a multiple of the
    // tick is that multiple with binary noise (189.59 + 0.05): it stays on
    // it whatever the direction. The noise allowed never reaches a
    // thousandth of the tick, so a huge price is taken as it is.
    const Int nearest = floor_div(2 * num + den, 2 * den);
    if (nearest <= limit && nearest >= -limit) {
        const double on_tick = nearest_double(nearest * t->digits, t->exponent);
        const double ulp = std::nextafter(std::fabs(price), HUGE_VAL) - std::fabs(price);
        if (std::fabs(on_tick - price) <= std::min(NOISE_ULPS * ulp, tick * 1e-3)) return on_tick;
    }
    steps = direction == TickRounding::Up ? ceil_div(num, den) : floor_div(num, den);
    if (steps > limit || steps < -limit) return price;
    return nearest_double(steps * t->digits, t->exponent);
}

double price_tick(const AppState& state, const std::string& symbol) {
    for (const Instrument& instrument : state.instruments) {
        if (instrument.symbol != symbol) continue;
        if (instrument.priceIncrement && std::isfinite(*instrument.priceIncrement) && *instrument.priceIncrement > 0) {
            return *instrument.priceIncrement;
        }
        break;
    }
    return DEFAULT_PRICE_TICK;
}

}  // namespace quorvane
