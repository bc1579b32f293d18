/*
 * Keeps the open push channels by id and turns each outgoing message into WebSocket frames,
 * applying the configured framing faults on the way. A message travels send or send_text, then
 * send_message (garbage injection, logging, close after N), then emit (batching), then flush, then
 * write (splitting, logging each piece, handing it to the channel). The closing and silent flags
 * on a PushConnection stop further output. Raw frames and heartbeats flush the batch first, so the
 * frames keep their order. The timed drop and silence faults each fire at most once per hub, and
 * the file also supplies the random hex and UUID helpers.
 */
#include "dxtrade/push_hub.h"

#include <openssl/rand.h>

#include <random>

#include "dxtrade/atmosphere.h"

namespace quorvane::sim {
namespace {

// A socket with this much unwritten data gets no more quotes or trades
// until it catches up; account data is never skipped.
constexpr std::size_t CONGESTION_BYTES = 8u << 20;
// In the garbage mode, every this many messages one is preceded by garbage.
constexpr std::uint64_t GARBAGE_EVERY = 3;
constexpr std::string_view GARBAGE = "garbage|this is not json";

// Takes bytes from OpenSSL's RAND_bytes, which returns 1 on success; on any other result every
// byte comes from std::random_device instead, keeping the low 8 bits of each call.
void random_bytes(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) == 1) return;
    std::random_device device;
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(device());
}

}  // namespace

// Each byte becomes two lower-case hex digits, high nibble first, so byte 0xA7 gives "a7" and the
// result is always twice `bytes` long: 16 bytes give 32 characters.
std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    random_bytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

std::string random_uuid() {
    unsigned char b[16];
    random_bytes(b, sizeof b);
    // Sets the version nibble of byte 6 to 4 and the top two bits of byte 8 to binary 10, the RFC
    // 4122 version-4 and variant markers; the other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens go in before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 digit groups, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += DIGITS[b[i] >> 4];
        out += DIGITS[b[i] & 15];
    }
    return out;
}

LogEntry push_entry(std::string kind, std::uint64_t connection, std::string text) {
    LogEntry entry;
    entry.kind = std::move(kind);
    entry.listener = "dxtrade";
    entry.connection = connection;
    entry.text = std::move(text);
    return entry;
}

// Both log and faults are held by reference, so they must outlive the hub; fault settings are read
// again on every call.
PushHub::PushHub(InspectionLog& log, const DxtradeFaults& faults) : log_(log), faults_(faults) {}

PushConnection& PushHub::open(std::uint64_t id, std::shared_ptr<PushChannel> channel, std::uint64_t session, bool atmo,
                              std::int64_t heartbeat_ms, std::int64_t now) {
    // operator[] reuses an entry that already has this id; only the fields set below are reset,
    // and the others (symbols, messages, batch, flags) keep their values.
    PushConnection& connection = connections_[id];
    connection.id = id;
    connection.channel = std::move(channel);
    connection.session = session;
    connection.tracking_id = random_uuid();
    connection.opened_ms = now;
    connection.last_frame_ms = now;
    ++opened_;

    log_.add(push_entry("push_open", id, connection.tracking_id));

    // The handshake goes through emit, so with batching on it may wait in the batch until later
    // messages fill it.
    if (atmo) emit(connection, handshake_frame(connection.tracking_id, heartbeat_ms), now);
    return connection;
}

// Erasing invalidates any pointer or reference to this connection that open, find or connections
// handed out.
void PushHub::remove(std::uint64_t id) { connections_.erase(id); }

PushConnection* PushHub::find(std::uint64_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

// std::map nodes do not move, so these pointers stay valid until their own connection is removed.
std::vector<PushConnection*> PushHub::connections() {
    std::vector<PushConnection*> out;
    for (auto& [id, connection] : connections_) out.push_back(&connection);
    return out;
}

bool PushHub::congested(const PushConnection& connection) const {
    // The limit is 8 << 20 = 8,388,608 bytes; exactly that much queued still counts as not
    // congested.
    return connection.channel->queued_bytes() > CONGESTION_BYTES;
}

void PushHub::send(PushConnection& connection, std::string_view type, const wire::Json& body,
                   const std::string* account, std::int64_t now) {
    send_message(connection, wire::envelope(type, body, account), type, account, now);
}

void PushHub::send_text(PushConnection& connection, const std::string& message, std::int64_t now) {
    // Logged with an empty type and no account, but otherwise it takes the same fault path as
    // send.
    send_message(connection, message, "", nullptr, now);
}

void PushHub::send_raw_frame(PushConnection& connection, const std::string& frame, std::int64_t now) {
    if (connection.closing || connection.silent) return;
    // Flushing first puts batched frames ahead of this one; the frame then skips write, so it is
    // never split, prefixed or preceded by garbage.
    flush(connection, now);
    connection.channel->send_frame(frame);
    connection.last_frame_ms = now;
    log_.add(push_entry("frame", connection.id, frame));
}

void PushHub::send_message(PushConnection& connection, const std::string& message, std::string_view type,
                           const std::string* account, std::int64_t now) {
    if (connection.closing || connection.silent) return;
    // garbage_due only advances while the mode is on: with GARBAGE_EVERY at 3 it reads 1, 2, 3
    // over three messages, so the 3rd, 6th, 9th and later messages each get the two extra frames
    // first.
    if (faults_.garbage_frames && ++connection.garbage_due >= GARBAGE_EVERY) {
        connection.garbage_due = 0;
        // Each is correctly length-prefixed, so the stream stays in step:
        // first plain garbage, then this very message cut in half.
        emit(connection, frame_message(GARBAGE), now);
        // The cut is half of utf16_length, for example 5 for a 10-unit message, and it is passed
        // to prefix_code_points.
        const std::size_t half = utf16_length(message) / 2;
        emit(connection, frame_message(prefix_code_points(message, half)), now);
    }

    // The log entry is written before the frame goes out; garbage frames show up only as the
    // "frame" entries that write adds.
    LogEntry entry = push_entry("push", connection.id, message);
    entry.type = std::string(type);
    if (account) entry.account = *account;
    log_.add(std::move(entry));

    emit(connection, frame_message(message), now);
    ++connection.messages;
    // With close_push_after at 5, the fifth message is still emitted, and close flushes it out of
    // any batch before the close frame.
    if (faults_.close_push_after > 0 && connection.messages >= faults_.close_push_after)
        close(connection, "closed after " + std::to_string(connection.messages) + " messages");
}

void PushHub::close(PushConnection& connection, const std::string& why) {
    // A second close is ignored. Passing now 0 to flush makes write leave last_frame_ms alone, and
    // the pending batch is written before the closing flag is set.
    if (connection.closing) return;
    flush(connection, 0);
    connection.closing = true;
    log_.add(push_entry("push_close", connection.id, why));
    connection.channel->close();
}

void PushHub::silence(PushConnection& connection, const std::string& why, std::int64_t now) {
    // Only a delivering channel can be silenced; the flush sends out whatever was already emitted
    // before the silent flag drops all later writes.
    if (!delivers(connection)) return;
    flush(connection, now);
    connection.silent = true;
    connection.batch.clear();
    log_.add(push_entry("push_silent", connection.id, why));
}

void PushHub::emit(PushConnection& connection, std::string framed, std::int64_t now) {
    // With batch_frames at 3, three emitted messages are joined into one WebSocket frame that
    // holds three length-prefixed messages. Without batching, any leftover batch is flushed first
    // so the order is kept.
    if (faults_.batch_frames > 1) {
        connection.batch.push_back(std::move(framed));
        if (connection.batch.size() >= faults_.batch_frames) flush(connection, now);
        return;
    }
    flush(connection, now);
    write(connection, framed, now);
}

void PushHub::flush(PushConnection& connection, std::int64_t now) {
    if (connection.batch.empty()) return;
    std::string joined;
    for (const std::string& framed : connection.batch) joined += framed;
    connection.batch.clear();
    write(connection, joined, now);
}

void PushHub::flush(std::int64_t now) {
    // Silent connections are not skipped here, but write drops their output anyway.
    for (auto& [id, connection] : connections_)
        if (!connection.closing) flush(connection, now);
}

void PushHub::write(PushConnection& connection, const std::string& frame, std::int64_t now) {
    if (connection.silent) return;
    std::vector<std::string> pieces;
    // Each piece of at most split_chunk becomes its own WebSocket frame and gets its own log
    // entry.
    if (faults_.split_frames) pieces = split_frame(frame, faults_.split_chunk);
    else pieces.push_back(frame);
    for (std::string& piece : pieces) {
        log_.add(push_entry("frame", connection.id, piece));
        connection.channel->send_frame(std::move(piece));
    }
    // Only positive times update last_frame_ms; close passes 0, so closing does not count as
    // activity for heartbeats.
    if (now > 0) connection.last_frame_ms = now;
}

void PushHub::heartbeats(std::int64_t now, std::int64_t interval_ms) {
    if (interval_ms <= 0) return;
    for (auto& [id, connection] : connections_) {
        // With interval 30000 and the last frame at 1000, a call at 31000 sends a heartbeat.
        // Heartbeats go straight to write, so they are never batched or preceded by garbage but
        // can still be split.
        if (connection.closing || connection.silent || now - connection.last_frame_ms < interval_ms) continue;
        flush(connection, now);
        write(connection, std::string(ATMOSPHERE_HEARTBEAT), now);
    }
}

// dropped_once_ and silenced_once_ make each timed fault hit at most one connection in the hub's
// lifetime: the first one in id order whose age since opening has reached the limit. Both faults
// can land on the same connection in one pass.
void PushHub::timed_faults(std::int64_t now) {
    const std::int64_t drop_ms = faults_.drop_push_after.count();
    const std::int64_t silent_ms = faults_.silent_push_after.count();
    for (auto& [id, connection] : connections_) {
        if (connection.closing) continue;
        const std::int64_t age = now - connection.opened_ms;
        if (!silenced_once_ && silent_ms > 0 && !connection.silent && age >= silent_ms) {
            silenced_once_ = true;
            silence(connection, "silent " + std::to_string(age) + " ms after it opened", now);
        }
        if (!dropped_once_ && drop_ms > 0 && age >= drop_ms) {
            dropped_once_ = true;
            close(connection, "dropped " + std::to_string(age) + " ms after it opened");
        }
    }
}

}  // namespace quorvane::sim
