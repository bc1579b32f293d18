// The byte level of a TWS API connection, as the server sees it: the
// client's handshake ("API\0" and its offered version range), the frames
// after it (a 4-byte big-endian length, then NUL-terminated fields) and
// their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sim::tws {

// A frame: every field followed by a NUL, prefixed by the payload's length.
std::string frame_of(const std::vector<std::string>& fields);
// The fields of a payload; a payload must end with a NUL. Nothing when it
// does not (or is empty).
std::optional<std::vector<std::string>> fields_of(std::string_view payload);

// The version range of a handshake text: "v100..193", "v176" (min = max),
// optionally followed by a space and connect options.
struct OfferedVersions {
    int min = 0;
    int max = 0;
    std::string connect_options;
};
std::optional<OfferedVersions> parse_offered_versions(std::string_view text);

// Collects bytes as they arrive and hands out what is complete.
class InputBuffer {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    std::size_t size() const { return buffer_.size(); }
    bool starts_with(std::string_view prefix) const;
    void consume(std::size_t n) { buffer_.erase(0, n); }

    // The client's handshake after the 4-byte prefix has been checked and
    // consumed: the length-counted version text once it is complete.
    // `too_long` is set when the announced length is not a handshake's.
    std::optional<std::string> next_version_text(bool& too_long);
    // The next complete frame's payload. `broken_length` is set (and
    // nothing returned) once a length above the limit arrived.
    std::optional<std::string> next_payload(std::optional<std::uint32_t>& broken_length);

private:
    std::optional<std::uint32_t> peek_length() const;
    std::string buffer_;
};

}  // namespace quorvane::sim::tws
