// What the client reads: one frame payload from TWS, decoded for the
// negotiated server version into a typed message. Messages the client has no
// use for (executions, commission reports, order binding, completed orders,
// bond contract data, the current time, generic, string, option and EFP
// ticks, snapshot ends, unknown ids) come back as Skipped:
// the frame's length already told where the next one starts.
//
// A payload that does not follow its layout (too few fields, a number that
// does not parse, a count larger than the fields left) comes back as a
// DecodeFailure naming the field, with the request id when it was read
// before the fault. Nothing here throws on bad input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ibkr/tws/types.h"

namespace quorvane::tws {

struct NextValidId {
    int order_id = 0;
    bool operator==(const NextValidId&) const = default;
};

struct ManagedAccounts {
    std::vector<std::string> accounts;  // empty entries dropped
    bool operator==(const ManagedAccounts&) const = default;
};

struct AccountSummaryMessage {
    int req_id = 0;
    AccountSummaryRow row;
    bool operator==(const AccountSummaryMessage&) const = default;
};

struct AccountSummaryEndMessage {
    int req_id = 0;
    bool operator==(const AccountSummaryEndMessage&) const = default;
};

struct OpenOrderEnd {
    bool operator==(const OpenOrderEnd&) const = default;
};

struct ContractDataMessage {
    int req_id = 0;
    ContractDetails details;
    bool operator==(const ContractDataMessage&) const = default;
};

struct ContractDataEndMessage {
    int req_id = 0;
    bool operator==(const ContractDataEndMessage&) const = default;
};

struct SymbolSamplesMessage {
    int req_id = 0;
    std::vector<ContractDescription> descriptions;
    bool operator==(const SymbolSamplesMessage&) const = default;
};

struct PnLMessage {
    int req_id = 0;
    PnL pnl;
    bool operator==(const PnLMessage&) const = default;
};

// The messages of a market-data line, each with its request id.
struct TickPriceMessage {
    int req_id = 0;
    TickPrice tick;
    bool operator==(const TickPriceMessage&) const = default;
};

struct TickSizeMessage {
    int req_id = 0;
    TickSize tick;
    bool operator==(const TickSizeMessage&) const = default;
};

struct TickReqParamsMessage {
    int req_id = 0;
    TickReqParams params;
    bool operator==(const TickReqParamsMessage&) const = default;
};

struct MarketDataTypeMessage {
    int req_id = 0;
    MarketDataKind kind;
    bool operator==(const MarketDataTypeMessage&) const = default;
};

// A message read past without decoding.
struct Skipped {
    int message_id = 0;
    bool operator==(const Skipped&) const = default;
};

using IncomingMessage =
    std::variant<ErrorMessage, NextValidId, ManagedAccounts, OrderStatus, OpenOrder, OpenOrderEnd, AccountSummaryMessage,
                 AccountSummaryEndMessage, PositionRow, PositionEnd, ContractDataMessage, ContractDataEndMessage,
                 SymbolSamplesMessage, PnLMessage, TickPriceMessage, TickSizeMessage, TickReqParamsMessage,
                 MarketDataTypeMessage, Skipped>;

struct DecodeFailure {
    int message_id = -1;             // -1 when even the id was unreadable
    std::optional<int> request_id;   // when read before the fault
    std::string reason;              // e.g. "OPEN_ORDER field 25 (permId): not an integer: \"x\""
};

using Decoded = std::variant<IncomingMessage, DecodeFailure>;

// Decodes one payload (the bytes after the length prefix).
Decoded decode_message(std::string_view payload, int server_version);

// The protocol's name of an incoming message id ("OPEN_ORDER"), or "message
// <id>" for ids this client does not know.
std::string incoming_message_name(int message_id);

// Text fields that TWS may escape: "\uXXXX" sequences become UTF-8, and bytes
// that are not valid UTF-8 are read as Latin-1 (a non-English TWS on Windows).
std::string decode_tws_text(std::string_view raw);

}  // namespace quorvane::tws
