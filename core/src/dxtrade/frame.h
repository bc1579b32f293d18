// Splitting the push channel's WebSocket text frames into push messages.
//
// The server is asked for message-size tracking, so each write arrives as
// "<length>|<message>", the length counted in UTF-16 code units (the
// server's string length). A frame may carry several such messages back to
// back, and one message may be spread over several frames. A length is
// trusted only when the message it measures ends at the end of the text or
// right before the next length prefix. Text that does
// not follow that form (heartbeat "X", blank padding, the handshake's
// "uuid|time|...|" fields, a length that does not fit) is split at every "|"
// into pieces: digit-only pieces are skipped (but the one right after the
// tracking id is the heartbeat interval), the first 36-character piece of
// hex digits and "-" is the tracking id, every other piece is one envelope.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/push_types.h"

namespace quorvane::dxtrade {

struct FrameParse {
    std::optional<std::string> tracking_id;  // the first one of the frame
    // The handshake's heartbeat interval (milliseconds), the digits right
    // after the tracking id ("<tracking id>|<interval>|<padding>|").
    std::optional<std::chrono::milliseconds> heartbeat_interval;
    std::vector<DxTradeMessage> messages;    // in frame order
};

// Length prefixes above this are not taken as prefixes.
inline constexpr uint64_t MAX_MESSAGE_UNITS = 16u * 1024u * 1024u;

// Decodes one frame on its own: a length prefix that runs past the end of
// the frame makes the rest of it fall back to the plain "|" split. Pure;
// never fails.
FrameParse parse_atmosphere_frame(std::string_view text);

// Reads the frames of one connection in order, completing a message whose
// length prefix runs past the end of a frame from the frames that follow
// (also when the frame ends inside the length digits). A message is waited
// for only while what has arrived of it could start one (a JSON envelope or
// the handshake's tracking id); anything else is read at once the plain way.
// One reader per socket; used by the handshake reads, the drains and the
// streaming thread.
class PushFrameReader {
public:
    FrameParse read(std::string_view frame);

    // The unfinished tail held back for the next frame.
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
    // Progress through the unfinished message at the start of pending_, so
    // that a long message is not recounted for every frame.
    std::size_t resume_offset_ = 0;
    uint64_t resume_units_ = 0;
};

}  // namespace quorvane::dxtrade
