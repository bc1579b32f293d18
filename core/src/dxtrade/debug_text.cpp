/*
 * Dumps JSON with invalid UTF-8 replaced, returning "" if dumping still throws, and cuts prefixes
 * at code-point boundaries.
 */
#include "dxtrade/debug_text.h"

#include "utf8/utf8.h"

namespace quorvane::dxtrade {

std::string compact_json(const Json& value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "";
    }
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    return text.substr(0, utf8::prefix_length(text, max_chars));
}

}  // namespace quorvane::dxtrade
