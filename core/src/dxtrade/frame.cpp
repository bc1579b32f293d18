#include "dxtrade/frame.h"

#include <fmt/format.h>

#include <utility>

#include "dxtrade/debug_text.h"
#include "dxtrade/envelope.h"
#include "dxtrade/secrets.h"
#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(ws_debug)

namespace quorvane::dxtrade {
namespace {

constexpr std::size_t MAX_LENGTH_DIGITS = 9;

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_tracking_id(std::string_view text) {
    if (text.size() != 36) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

// The parse of one frame, and whether the piece before was the tracking id
// (the handshake's next field is the heartbeat interval).
struct Sink {
    FrameParse& out;
    bool after_tracking_id = false;
};

// The handshake's interval in milliseconds; more digits than fit are no
// interval at all.
std::optional<std::chrono::milliseconds> interval_of(std::string_view digits) {
    if (digits.size() > MAX_LENGTH_DIGITS) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return std::chrono::milliseconds{value};
}

// One "|"-free piece (or one whole length-prefixed JSON message).
void handle_piece(std::string_view piece, Sink& sink) {
    if (piece.empty()) return;
    FrameParse& out = sink.out;
    const bool after_tracking_id = std::exchange(sink.after_tracking_id, false);
    if (is_digits(piece)) {
        if (after_tracking_id) out.heartbeat_interval = interval_of(piece);
        return;
    }
    if (!out.tracking_id && is_tracking_id(piece)) {
        out.tracking_id.emplace(piece);
        sink.after_tracking_id = true;
        return;
    }
    auto envelope = parse_envelope(piece);
    if (envelope.ok()) {
        if (ws_debug()) {
            diagnostic_line(fmt::format("[ws] Got message type={} accountId={}", envelope->type,
                                   compact_json(envelope->account_id)));
        }
        out.messages.push_back(std::move(envelope).value().into_message());
        return;
    }
    if (!ws_debug()) return;
    if (piece.front() == '{') {
        diagnostic_line(fmt::format("[ws] Failed to parse envelope: {} | raw: {}", envelope.error().message(),
                               first_chars(piece, 300)));
    } else {
        diagnostic_line(fmt::format("[ws] Non-JSON frame part ({} chars): {}", piece.size(), first_chars(piece, 200)));
    }
}

void plain_split(std::string_view text, Sink& out) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) bar = text.size();
        handle_piece(text.substr(start, bar - start), out);
        start = bar + 1;
    }
}

// The content of one length-prefixed message: a JSON message is one piece,
// "|" inside it included; anything else (the handshake's fields) is split.
void handle_message(std::string_view content, Sink& out) {
    std::size_t first = content.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (content[first] == '{' || content[first] == '[')) {
        handle_piece(content, out);
    } else {
        plain_split(content, out);
    }
}

enum class PrefixKind { None, Prefix, DigitsToEnd };
struct Prefix {
    PrefixKind kind = PrefixKind::None;
    uint64_t length = 0;
    std::size_t content_start = 0;
};

// "<digits>|" at pos (at most MAX_LENGTH_DIGITS digits).
Prefix read_prefix(std::string_view text, std::size_t pos) {
    Prefix prefix;
    std::size_t p = pos;
    uint64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - pos < MAX_LENGTH_DIGITS) {
        value = value * 10 + static_cast<uint64_t>(text[p] - '0');
        ++p;
    }
    if (p == pos) return prefix;
    if (p == text.size()) {
        prefix.kind = PrefixKind::DigitsToEnd;
        return prefix;
    }
    if (text[p] != '|') return prefix;
    prefix.kind = PrefixKind::Prefix;
    prefix.length = value;
    prefix.content_start = p + 1;
    return prefix;
}

enum class Fit { Complete, Incomplete, Broken };

// Walks UTF-16 code units from pos (with `units` already counted) until
// `need` are counted. A 4-byte UTF-8 character counts 2, any other
// character (or stray byte) 1. Broken when `need` falls inside a character.
Fit count_units(std::string_view text, std::size_t& pos, uint64_t& units, uint64_t need) {
    while (units < need) {
        if (pos >= text.size()) return Fit::Incomplete;
        auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {  // ASCII, the common case
            ++pos;
            ++units;
            continue;
        }
        std::size_t width = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        uint64_t weight = width == 4 ? 2 : 1;
        if (units + weight > need) return Fit::Broken;
        std::size_t next = pos + 1;
        while (next < text.size() && next < pos + width && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        pos = next;
        units += weight;
    }
    return Fit::Complete;
}

// A measured message must end where the text ends or where the next length
// prefix (possibly cut by the end of the frame) starts; a length that ends
// anywhere else is wrong, and the text is better read the plain way.
bool ends_cleanly(std::string_view text, std::size_t end) {
    return end == text.size() || read_prefix(text, end).kind != PrefixKind::None;
}

// Whether the start of an unfinished message could belong to a message at
// all: a JSON envelope, or the handshake's "<tracking id>|..." fields. Only
// then is it worth holding the text back for the frames that follow; a
// number that merely looks like a length (the handshake's heartbeat
// interval in "<uuid>|60000|X|", say) must not hold back what comes after.
bool could_start_message(std::string_view content) {
    std::size_t first = content.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return true;  // nothing to judge yet
    if (content[first] == '{' || content[first] == '[') return true;
    std::size_t bar = content.find('|');
    std::string_view head = content.substr(0, bar);
    if (head.size() > 36) return false;
    for (char c : head) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return bar == std::string_view::npos || head.size() == 36;
}

struct Resume {
    std::size_t offset = 0;  // bytes of the first message's content counted
    uint64_t units = 0;
};

// Decodes text into out. With keep_tail, an unfinished message (or length)
// at the end is not decoded; its start is returned together with the
// progress through it. Otherwise returns text.size().
std::size_t scan(std::string_view text, bool keep_tail, Resume& resume, FrameParse& parse) {
    Sink out{parse};
    std::size_t pos = 0;
    while (pos < text.size()) {
        Prefix prefix = read_prefix(text, pos);
        if (prefix.kind == PrefixKind::Prefix) {
            std::size_t end = prefix.content_start;
            uint64_t units = 0;
            if (pos == 0 && resume.offset > 0) {
                end = resume.offset;
                units = resume.units;
            }
            resume = Resume{};
            Fit fit = count_units(text, end, units, prefix.length);
            if (fit == Fit::Complete && ends_cleanly(text, end)) {
                handle_message(text.substr(prefix.content_start, end - prefix.content_start), out);
                pos = end;
                continue;
            }
            if (fit == Fit::Incomplete && keep_tail && prefix.length <= MAX_MESSAGE_UNITS &&
                could_start_message(text.substr(prefix.content_start))) {
                resume = Resume{end - pos, units};
                return pos;
            }
            // The length does not fit the text: the rest is read the plain way.
            plain_split(text.substr(pos), out);
            return text.size();
        }
        if (prefix.kind == PrefixKind::DigitsToEnd && keep_tail) {
            resume = Resume{};
            return pos;
        }
        // A piece that is not length-prefixed.
        std::size_t bar = text.find('|', pos);
        if (bar == std::string_view::npos) bar = text.size();
        handle_piece(text.substr(pos, bar - pos), out);
        pos = bar + 1;
    }
    return text.size();
}

}  // namespace

FrameParse parse_atmosphere_frame(std::string_view text) {
    FrameParse out;
    Resume resume;
    scan(text, false, resume, out);
    return out;
}

FrameParse PushFrameReader::read(std::string_view frame) {
    FrameParse out;
    Resume resume{resume_offset_, resume_units_};
    std::size_t tail;
    if (pending_.empty()) {
        tail = scan(frame, true, resume, out);
        if (tail < frame.size()) pending_.assign(frame.substr(tail));
    } else {
        pending_.append(frame);
        std::string buffer = std::move(pending_);
        pending_.clear();
        tail = scan(buffer, true, resume, out);
        if (tail < buffer.size()) pending_.assign(buffer, tail, std::string::npos);
    }
    resume_offset_ = pending_.empty() ? 0 : resume.offset;
    resume_units_ = pending_.empty() ? 0 : resume.units;
    return out;
}

}  // namespace quorvane::dxtrade
