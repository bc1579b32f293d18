#include "dxtrade/debug_text.h"

namespace quorvane::dxtrade {

std::string compact_json(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "";
    }
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) {
        auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t width = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        std::size_t next = pos + 1;
        // Take the continuation bytes that belong to this character.
        while (next < text.size() && next < pos + width &&
               (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        pos = next;
    }
    return text.substr(0, pos);
}

}  // namespace quorvane::dxtrade
