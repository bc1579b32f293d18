#include "ibkr/tws/frame.h"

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
    if (payload.back() != '\0') return std::nullopt;
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t end = payload.find('\0', start);
        fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

void FrameReader::append(std::string_view bytes) {
    if (broken_length_) return;
    // Drop what was consumed before growing, so the buffer stays about one
    // frame long however long the connection lives.
    if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> FrameReader::next() {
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
    if (pending.size() - 4 < length) return std::nullopt;
    std::string payload(pending.substr(4, length));
    offset_ += 4 + length;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return payload;
}

}  // namespace quorvane::tws
