/*
 * Builds and splits the length-prefixed frames of the TWS socket protocol. frame_of joins fields
 * with NUL terminators behind a 4-byte big-endian length, and fields_of splits a received payload
 * back into fields. parse_offered_versions reads the client's version text. InputBuffer gathers
 * incoming bytes, and its next_ methods remove one complete frame at a time, returning nothing
 * while a frame is still incomplete.
 */
#include "tws/framing.h"

#include <charconv>

#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

void put_length(std::string& out, std::uint32_t n) {
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
}

// At most nine digits, so the value fits an int; negatives are rejected.
std::optional<int> parse_version_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// For fields {"71", "2"} the payload is "71\0" followed by "2\0", five bytes, so the frame starts
// 00 00 00 05.
std::string frame_of(const std::vector<std::string>& fields) {
    std::string payload;
    for (const std::string& field : fields) {
        payload += field;
        payload.push_back('\0');
    }
    std::string out;
    out.reserve(payload.size() + 4);
    put_length(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

std::optional<std::vector<std::string>> fields_of(std::string_view payload) {
    // Every field must be NUL-terminated; empty fields survive, so "a\0\0" gives ["a", ""].
    if (payload.empty() || payload.back() != '\0') return std::nullopt;
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t end = payload.find('\0', start);
        fields.emplace_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Text after the first space is taken as the connect options. "v100..187" gives min 100 and max
// 187, "v176" gives 176 for both, and a min above the max fails.
std::optional<OfferedVersions> parse_offered_versions(std::string_view text) {
    OfferedVersions offered;
    if (const std::size_t space = text.find(' '); space != std::string_view::npos) {
        offered.connect_options = std::string(text.substr(space + 1));
        text = text.substr(0, space);
    }
    if (text.size() < 2 || text.front() != 'v') return std::nullopt;
    text.remove_prefix(1);
    const std::size_t dots = text.find("..");
    auto min = parse_version_number(dots == std::string_view::npos ? text : text.substr(0, dots));
    auto max = dots == std::string_view::npos ? min : parse_version_number(text.substr(dots + 2));
    if (!min || !max || *min > *max) return std::nullopt;
    offered.min = *min;
    offered.max = *max;
    return offered;
}

bool InputBuffer::starts_with(std::string_view prefix) const {
    // A buffer shorter than the prefix compares unequal, giving false.
    return buffer_.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::uint32_t> InputBuffer::peek_length() const {
    if (buffer_.size() < 4) return std::nullopt;
    const auto byte = [this](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::optional<std::string> InputBuffer::next_version_text(bool& too_long) {
    const auto length = peek_length();
    if (!length) return std::nullopt;
    // An oversized length sets the flag and returns without erasing, so those bytes stay in the
    // buffer.
    if (*length > MAX_VERSION_TEXT) {
        too_long = true;
        return std::nullopt;
    }
    if (buffer_.size() < 4 + *length) return std::nullopt;
    std::string text = buffer_.substr(4, *length);
    buffer_.erase(0, 4 + *length);
    return text;
}

std::optional<std::string> InputBuffer::next_payload(std::optional<std::uint32_t>& broken_length) {
    const auto length = peek_length();
    if (!length) return std::nullopt;
    if (*length > MAX_FRAME_LENGTH) {
        // The bad length goes out through broken_length; an empty result with it unset only means
        // that more bytes are needed.
        broken_length = *length;
        return std::nullopt;
    }
    if (buffer_.size() < 4 + *length) return std::nullopt;
    std::string payload = buffer_.substr(4, *length);
    buffer_.erase(0, 4 + *length);
    return payload;
}

}  // namespace quorvane::sim::tws
