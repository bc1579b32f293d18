/*
 * Encodes and decodes the socket's length-prefixed frames. frame_payload and read_length write and
 * read the big-endian length. FrameReader collects socket bytes in one buffer with a read offset
 * and hands out each payload as a view once it is complete. split_fields then cuts a payload into
 * its NUL-terminated fields.
 */
#include "ibkr/tws/frame.h"

#include <algorithm>

#include <fmt/format.h>

#include "ibkr/tws/wire.h"

namespace quorvane::tws {

std::string frame_payload(std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.reserve(4 + payload.size());
    frame.push_back(static_cast<char>((length >> 24) & 0xFF));
    frame.push_back(static_cast<char>((length >> 16) & 0xFF));
    frame.push_back(static_cast<char>((length >> 8) & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
    frame.append(payload);
    return frame;
}

uint32_t read_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::optional<std::vector<std::string_view>> split_fields(std::string_view payload) {
    std::vector<std::string_view> fields;
    if (payload.empty()) return fields;
    // Because the last byte is a NUL, every find below succeeds and no field runs past the end.
    if (payload.back() != '\0') return std::nullopt;
    // Room for the fields of most messages in one allocation, without a
    // counting pass over the bytes.
    fields.reserve(std::min<std::size_t>(payload.size(), 16));
    std::size_t start = 0;
    while (start < payload.size()) {
        // Checked before each push, so a payload with exactly MAX_FIELDS fields passes and one
        // more is refused.
        if (fields.size() == MAX_FIELDS) return std::nullopt;
        const std::size_t end = payload.find('\0', start);
        // For "4\01\0" this yields "4" then "1"; two adjacent NULs yield an empty field.
        fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::string split_failure(std::string_view payload) {
    // Meant for a payload split_fields has already refused: one that does end with a NUL can only
    // have failed on the field count.
    if (!payload.empty() && payload.back() != '\0') return "message does not end with a NUL";
    return fmt::format("message has more than {} fields", MAX_FIELDS);
}

void FrameReader::append(std::string_view bytes) {
    if (broken_length_) return;
    // Drop what was consumed before growing, so the buffer stays about one
    // frame long however long the connection lives. (Only here: views
    // handed out by next_view() stay valid until then.)
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> FrameReader::next() {
    const auto payload = next_view();
    if (!payload) return std::nullopt;
    return std::string(*payload);
}

std::optional<std::string_view> FrameReader::next_view() {
    if (broken_length_) return std::nullopt;
    const std::string_view pending = std::string_view(buffer_).substr(offset_);
    if (pending.size() < 4) return std::nullopt;
    const uint32_t length = read_length(pending);
    if (length > MAX_FRAME_LENGTH) {
        broken_length_ = length;
        buffer_.clear();
        offset_ = 0;
        return std::nullopt;
    }
    // With 10 bytes pending and a length of 8, 12 bytes are needed, so it waits for more.
    if (pending.size() - 4 < length) return std::nullopt;
    // The offset moves past the frame but the bytes stay until append(), which keeps the returned
    // view valid.
    offset_ += 4 + length;
    return pending.substr(4, length);
}

}  // namespace quorvane::tws
