/*
 * Frames outgoing Atmosphere messages with their UTF-16 length, builds the channel handshake
 * frame, and cuts frames into pieces on code point boundaries. One lead-byte reader drives every
 * walk: utf16_length counts units per sequence, and prefix_code_points steps one boundary at a
 * time, which is what split_frame relies on.
 */
#include "dxtrade/atmosphere.h"

#include <algorithm>

namespace quorvane::sim {
namespace {

// Length in bytes of the UTF-8 sequence starting with `lead`; 1 for a byte
// that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Continuation and invalid lead bytes count as one-byte sequences, so every walk still
    // advances.
    return 1;
}

std::size_t next_boundary(std::string_view text, std::size_t at) {
    // Clamped so a sequence cut short at the end stops at the text's size, not past it.
    return std::min(text.size(), at + sequence_length(static_cast<unsigned char>(text[at])));
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(utf8[i]));
        // Only four-byte sequences lie above U+FFFF and take a surrogate pair: "é" counts 1, an
        // emoji 2.
        units += length == 4 ? 2 : 1;
        i = std::min(utf8.size(), i + length);
    }
    return units;
}

std::string frame_message(std::string_view message) {
    std::string frame = std::to_string(utf16_length(message));
    frame += '|';
    frame += message;
    return frame;
}

std::string handshake_frame(std::string_view tracking_id, std::int64_t heartbeat_ms) {
    std::string payload(tracking_id);
    payload += '|';
    payload += std::to_string(heartbeat_ms);
    payload += "|X|";
    return frame_message(payload);
}

std::string_view prefix_code_points(std::string_view text, std::size_t code_points) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < code_points && at < text.size(); ++n) at = next_boundary(text, at);
    return text.substr(0, at);
}

std::vector<std::string> split_frame(std::string_view frame, std::size_t chunk) {
    std::vector<std::string> pieces;
    if (frame.empty()) return pieces;
    // A chunk of 0 would yield empty pieces forever, so it is raised to 1.
    chunk = std::max<std::size_t>(1, chunk);
    // For "12|..." the first piece is "1", leaving the length prefix cut inside its digits.
    std::string_view first = prefix_code_points(frame, 1);
    pieces.emplace_back(first);
    frame.remove_prefix(first.size());
    while (!frame.empty()) {
        std::string_view piece = prefix_code_points(frame, chunk);
        pieces.emplace_back(piece);
        frame.remove_prefix(piece.size());
    }
    return pieces;
}

}  // namespace quorvane::sim
