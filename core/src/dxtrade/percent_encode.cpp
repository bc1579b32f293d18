/*
 * Walks the value byte by byte, copying unreserved characters and writing every other byte as '%'
 * followed by two upper-case hex digits. So "a b" becomes "a%20b" and a UTF-8 byte 0xC3 becomes
 * "%C3".
 */
#include "dxtrade/percent_encode.h"

namespace quorvane::dxtrade {

std::string percent_encode(std::string_view value) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace quorvane::dxtrade
