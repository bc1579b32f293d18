// Wire constants of the TWS API socket protocol (classic text encoding):
// message ids in both directions, the server versions at which a message's
// layout changes, the "unset" sentinels and the framing limits. The encoder
// (what we send) and the decoder (what we read) both include this header, so
// a layout decision is made in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace quorvane::tws {

// Handshake: "API\0", then the offered version range as length-counted text.
inline constexpr std::string_view API_PREFIX{"API\0", 4};
inline constexpr int OFFERED_MIN_VERSION = 100;
inline constexpr int OFFERED_MAX_VERSION = 193;
inline constexpr std::string_view OFFERED_VERSIONS = "v100..193";

// The negotiated versions this client speaks. 176 is TWS 10.19, the oldest
// release in scope; above 193 ERR_MSG and OPEN_ORDER change layout again and
// from 201 on the frame header itself changes, so nothing above is accepted.
inline constexpr int MIN_ACCEPTED_VERSION = 176;
inline constexpr int MAX_ACCEPTED_VERSION = 193;

// A frame length above this is a broken stream, not a message (the official
// clients use the same bound).
inline constexpr uint32_t MAX_FRAME_LENGTH = 0xFFFFFF;

// Most fields one message may carry. The longest messages this client reads
// (OPEN_ORDER and COMPLETED_ORDER with combo legs and conditions, contract
// details) have a few hundred; 100 000 is generous headroom. Without a bound
// a 16 MiB frame of NUL bytes would become ~17 million field views
// (~400 MB); with it a message costs at most ~1.6 MB of views.
inline constexpr std::size_t MAX_FIELDS = 100'000;

// "Unset" values as TWS writes and reads them.
inline constexpr int32_t UNSET_INTEGER = std::numeric_limits<int32_t>::max();
inline constexpr int64_t UNSET_LONG = std::numeric_limits<int64_t>::max();
inline constexpr double UNSET_DOUBLE = std::numeric_limits<double>::max();
// The spellings sent for an unset int and an unset double ("MAXINT",
// "MAXDBL"): both official clients send these literals.
inline constexpr std::string_view UNSET_INTEGER_TEXT = "2147483647";
inline constexpr std::string_view UNSET_DOUBLE_TEXT = "1.7976931348623157E308";

// Message ids, client to TWS.
namespace out {
inline constexpr int REQ_MKT_DATA = 1;
inline constexpr int CANCEL_MKT_DATA = 2;
inline constexpr int PLACE_ORDER = 3;
inline constexpr int CANCEL_ORDER = 4;
inline constexpr int REQ_IDS = 8;
inline constexpr int REQ_CONTRACT_DATA = 9;
inline constexpr int REQ_ALL_OPEN_ORDERS = 16;
inline constexpr int REQ_CURRENT_TIME = 49;
inline constexpr int REQ_POSITIONS = 61;
inline constexpr int REQ_ACCOUNT_SUMMARY = 62;
inline constexpr int CANCEL_ACCOUNT_SUMMARY = 63;
inline constexpr int CANCEL_POSITIONS = 64;
inline constexpr int START_API = 71;
inline constexpr int REQ_MARKET_DATA_TYPE = 59;
inline constexpr int REQ_MATCHING_SYMBOLS = 81;
inline constexpr int REQ_PNL = 92;
inline constexpr int CANCEL_PNL = 93;
}  // namespace out

// Message ids, TWS to client.
namespace in {
inline constexpr int TICK_PRICE = 1;
inline constexpr int TICK_SIZE = 2;
inline constexpr int ORDER_STATUS = 3;
inline constexpr int ERR_MSG = 4;
inline constexpr int OPEN_ORDER = 5;
inline constexpr int NEXT_VALID_ID = 9;
inline constexpr int CONTRACT_DATA = 10;
inline constexpr int EXECUTION_DATA = 11;
inline constexpr int MANAGED_ACCTS = 15;
inline constexpr int BOND_CONTRACT_DATA = 18;
inline constexpr int TICK_OPTION_COMPUTATION = 21;
inline constexpr int TICK_GENERIC = 45;
inline constexpr int TICK_STRING = 46;
inline constexpr int TICK_EFP = 47;
inline constexpr int CURRENT_TIME = 49;
inline constexpr int CONTRACT_DATA_END = 52;
inline constexpr int OPEN_ORDER_END = 53;
inline constexpr int EXECUTION_DATA_END = 55;
inline constexpr int TICK_SNAPSHOT_END = 57;
inline constexpr int MARKET_DATA_TYPE = 58;
inline constexpr int COMMISSION_REPORT = 59;
inline constexpr int POSITION_DATA = 61;
inline constexpr int POSITION_END = 62;
inline constexpr int ACCOUNT_SUMMARY = 63;
inline constexpr int ACCOUNT_SUMMARY_END = 64;
inline constexpr int SYMBOL_SAMPLES = 79;
inline constexpr int TICK_REQ_PARAMS = 81;
inline constexpr int REROUTE_MKT_DATA = 91;
inline constexpr int PNL = 94;
inline constexpr int ORDER_BOUND = 100;
inline constexpr int COMPLETED_ORDER = 101;
inline constexpr int COMPLETED_ORDERS_END = 102;
}  // namespace in

// Server versions (MIN_SERVER_VER_*) at which something we send or read
// changes. Those at or below 176 hold for every accepted version and are kept
// only where a request checks that the server offers it at all.
namespace version {
inline constexpr int REQ_MARKET_DATA_TYPE = 55;  // REQ_MARKET_DATA_TYPE exists
inline constexpr int POSITIONS = 67;             // REQ_POSITIONS exists
inline constexpr int ACCOUNT_SUMMARY = 67;       // REQ_ACCOUNT_SUMMARY exists
inline constexpr int REQ_MATCHING_SYMBOLS = 108;
inline constexpr int PNL = 127;                  // REQ_PNL exists
inline constexpr int UNREALIZED_PNL = 129;       // PNL carries unrealizedPnL
inline constexpr int REALIZED_PNL = 135;         // PNL carries realizedPnL
inline constexpr int FA_PROFILE_DESUPPORT = 177; // faProfile leaves PLACE_ORDER, OPEN_ORDER
inline constexpr int FUND_DATA_FIELDS = 179;     // CONTRACT_DATA fund group (FUND only)
inline constexpr int LAST_TRADE_DATE = 182;      // CONTRACT_DATA lastTradeDate
inline constexpr int CUSTOMER_ACCOUNT = 183;     // PLACE_ORDER, OPEN_ORDER customerAccount
inline constexpr int PROFESSIONAL_CUSTOMER = 184;
inline constexpr int BOND_ACCRUED_INTEREST = 185;  // OPEN_ORDER
inline constexpr int INELIGIBILITY_REASONS = 186;  // CONTRACT_DATA
inline constexpr int RFQ_FIELDS = 187;           // placeholders in PLACE_ORDER, CANCEL_ORDER ...
inline constexpr int INCLUDE_OVERNIGHT = 189;    // PLACE_ORDER, OPEN_ORDER includeOvernight
inline constexpr int UNDO_RFQ_FIELDS = 190;      // ... until here
inline constexpr int CME_TAGGING_FIELDS = 192;   // CANCEL_ORDER layout, PLACE_ORDER manualOrderIndicator
inline constexpr int CME_TAGGING_FIELDS_IN_OPEN_ORDER = 193;
}  // namespace version

// Market data: the message versions we send, the data types of
// REQ_MARKET_DATA_TYPE / MARKET_DATA_TYPE and the tick types of a quote line.
namespace market_data {
inline constexpr int REQ_MKT_DATA_VERSION = 11;
inline constexpr int CANCEL_MKT_DATA_VERSION = 1;
inline constexpr int REQ_MARKET_DATA_TYPE_VERSION = 1;

inline constexpr int TYPE_LIVE = 1;
inline constexpr int TYPE_FROZEN = 2;
inline constexpr int TYPE_DELAYED = 3;
inline constexpr int TYPE_DELAYED_FROZEN = 4;
}  // namespace market_data

namespace tick {
inline constexpr int BID_SIZE = 0;
inline constexpr int BID = 1;
inline constexpr int ASK = 2;
inline constexpr int ASK_SIZE = 3;
inline constexpr int LAST = 4;
inline constexpr int LAST_SIZE = 5;
inline constexpr int CLOSE = 9;
inline constexpr int DELAYED_BID = 66;
inline constexpr int DELAYED_ASK = 67;
inline constexpr int DELAYED_LAST = 68;
inline constexpr int DELAYED_BID_SIZE = 69;
inline constexpr int DELAYED_ASK_SIZE = 70;
inline constexpr int DELAYED_LAST_SIZE = 71;
inline constexpr int DELAYED_CLOSE = 75;
}  // namespace tick

// TWS's connection notices (id -1) about its own link to IB's servers.
namespace error_code {
inline constexpr int LINK_LOST = 1100;                // no connection between TWS and IB
inline constexpr int LINK_RESTORED_DATA_LOST = 1101;  // back; market data subscriptions were dropped
inline constexpr int LINK_RESTORED = 1102;            // back; subscriptions kept
}  // namespace error_code

}  // namespace quorvane::tws
