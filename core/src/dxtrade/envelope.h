// WsEnvelope: one push message as the platform frames it, a type, a body and
// an account id, sent either as an object {"type","body","accountId"} or as
// an array [type, body, accountId] of one to three elements. parse_envelope
// reads one piece of a frame into it; into_message (message.cpp) decodes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/push_types.h"
#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

struct WsEnvelope {
    std::string type;
    Json body;        // null when absent
    Json account_id;  // null when absent
    // Set when some object inside the body held a key twice: the parsed tree
    // keeps only one of them, so every typed read of the body fails with
    // this text ("duplicate field `key`").
    std::optional<std::string> body_error;

    // Decodes the body by the type; never fails (unreadable bodies give
    // DxTradeMessage::Unknown). now_ms stands in for the current time where
    // a short-locate message carries no usable creation time.
    DxTradeMessage into_message(int64_t now_ms) &&;
    DxTradeMessage into_message() &&;
};

// Nesting deeper than this fails the piece (keeps recursive writers safe).
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Parses one frame piece as an envelope. Fails on malformed JSON, text after
// the value, nesting beyond MAX_JSON_DEPTH, a missing or non-string type, an
// array of 0 or more than 3 elements, and a repeated "type", "body" or
// "accountId". Never throws.
Result<WsEnvelope> parse_envelope(std::string_view text);

}  // namespace quorvane::dxtrade
