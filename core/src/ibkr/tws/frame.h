// Framing of the TWS socket protocol after the "API\0" prefix: every message
// in both directions is a 4-byte big-endian payload length followed by the
// payload, a run of fields each terminated by one NUL byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::tws {

// Prepends the 4-byte big-endian length to a payload.
std::string frame_payload(std::string_view payload);

// The 4-byte big-endian length at the start of `bytes` (at least 4 bytes).
uint32_t read_length(std::string_view bytes);

// Splits a payload into its fields: each field ends with a NUL, so the
// payload must end with one (the empty payload has no fields). Returns
// nullopt for a payload whose last field is not terminated or that holds
// more than MAX_FIELDS fields. The views point into `payload`.
std::optional<std::vector<std::string_view>> split_fields(std::string_view payload);

// Why split_fields refused `payload`: "message does not end with a NUL" or
// "message has more than 100000 fields".
std::string split_failure(std::string_view payload);

// Cuts a byte stream into frame payloads. Reads may deliver part of a frame
// or several at once; bytes are kept until their frame is complete. A length
// above MAX_FRAME_LENGTH breaks the stream for good: nothing after it can be
// trusted, so the reader reports it and yields nothing more.
class FrameReader {
public:
    void append(std::string_view bytes);

    // The next complete payload, or nullopt when more bytes are needed or
    // the stream is broken.
    std::optional<std::string> next();

    // The same as a view into the reader's buffer, valid until the next
    // append(): no copy for a payload that is decoded at once.
    std::optional<std::string_view> next_view();

    // Set once an over-long length was seen: the offending length.
    std::optional<uint32_t> broken_length() const { return broken_length_; }

    // Bytes held back for the next frame.
    std::size_t buffered() const { return buffer_.size() - offset_; }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    std::optional<uint32_t> broken_length_;
};

}  // namespace quorvane::tws
