// The server side of Atmosphere's framing with message-size tracking: every
// message goes out as "<length>|<message>", the length counted in UTF-16
// code units as the Java server counts them; the first frame of a channel
// opened with the atmo protocol is the handshake
// "<tracking id>|<heartbeat interval ms>|X|"; a quiet channel gets the
// heartbeat "1|X" that often.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sim {

inline constexpr std::string_view ATMOSPHERE_HEARTBEAT = "1|X";

// UTF-16 code units of a UTF-8 text: one per code point below U+10000, two
// above. A byte that starts no valid sequence counts as one unit.
std::size_t utf16_length(std::string_view utf8);

// "<utf16 length>|<message>".
std::string frame_message(std::string_view message);

// The first frame of a channel: the tracking id, the heartbeat interval in
// milliseconds (a quiet channel gets a heartbeat that often, so a client
// can tell a dead channel from a quiet one) and the padding character,
// framed.
std::string handshake_frame(std::string_view tracking_id, std::int64_t heartbeat_ms);

// Cuts `frame` into several frames, the way a proxy or a busy server may:
// the first holds only its first character (so a length prefix is cut
// inside its digits or right before its "|"), the rest at most `chunk` code
// points each. Cuts fall on code point boundaries, never inside one.
std::vector<std::string> split_frame(std::string_view frame, std::size_t chunk);

// The longest prefix of `text` with at most `code_points` code points.
std::string_view prefix_code_points(std::string_view text, std::size_t code_points);

}  // namespace quorvane::sim
