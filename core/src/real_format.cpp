#include "quorvane/real_format.h"

#include <charconv>
#include <cmath>

namespace quorvane {

std::string format_real(double value, RealForm form) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision gives the shortest digits that read
    // back exactly. The longest such text, of the smallest subnormal, has
    // about 330 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (form == RealForm::WithPoint && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace quorvane
