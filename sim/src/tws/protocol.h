// The simulated TWS's view of the TWS API socket protocol (classic text
// encoding): message ids in both directions, the server versions at which a
// layout changes, the "unset" spellings, framing limits, and the error codes
// and texts TWS answers with. Written from the protocol's field tables,
// independently of our client's own constants, so that a layout mistake on
// one side shows up against the other. The reader (incoming.cpp) and the
// writer (outgoing.cpp) both include this header.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane::sim::tws {

// Handshake: "API\0", a 4-byte big-endian length, then "v<min>..<max>".
inline constexpr std::string_view API_PREFIX{"API\0", 4};

// The versions the simulated TWS can speak: the whole text band our client
// accepts. 193 is what current TWS releases negotiate with a client offering
// v100..193.
inline constexpr int MIN_VERSION = 176;
inline constexpr int MAX_VERSION = 193;
inline constexpr int DEFAULT_VERSION = 193;

// A frame longer than this is a broken stream (the official clients' bound).
inline constexpr std::uint32_t MAX_FRAME_LENGTH = 0xFFFFFF;
// A client's version text longer than this is not a handshake.
inline constexpr std::uint32_t MAX_VERSION_TEXT = 256;

// "Unset" as TWS (a Java program) writes it.
inline constexpr std::string_view UNSET_INTEGER = "2147483647";
inline constexpr std::string_view UNSET_DOUBLE = "1.7976931348623157E308";
inline constexpr std::string_view UNSET_LONG = "9223372036854775807";

// Message ids, API client to TWS.
namespace from_client {
inline constexpr int REQ_MKT_DATA = 1;
inline constexpr int CANCEL_MKT_DATA = 2;
inline constexpr int PLACE_ORDER = 3;
inline constexpr int CANCEL_ORDER = 4;
inline constexpr int REQ_OPEN_ORDERS = 5;
inline constexpr int REQ_EXECUTIONS = 7;
inline constexpr int REQ_IDS = 8;
inline constexpr int REQ_CONTRACT_DATA = 9;
inline constexpr int REQ_ALL_OPEN_ORDERS = 16;
inline constexpr int REQ_MANAGED_ACCTS = 17;
inline constexpr int REQ_CURRENT_TIME = 49;
inline constexpr int REQ_MARKET_DATA_TYPE = 59;
inline constexpr int REQ_POSITIONS = 61;
inline constexpr int REQ_ACCOUNT_SUMMARY = 62;
inline constexpr int CANCEL_ACCOUNT_SUMMARY = 63;
inline constexpr int CANCEL_POSITIONS = 64;
inline constexpr int START_API = 71;
inline constexpr int REQ_MATCHING_SYMBOLS = 81;
inline constexpr int REQ_PNL = 92;
inline constexpr int CANCEL_PNL = 93;
inline constexpr int REQ_COMPLETED_ORDERS = 99;
}  // namespace from_client

// Message ids, TWS to API client.
namespace to_client {
inline constexpr int TICK_PRICE = 1;
inline constexpr int TICK_SIZE = 2;
inline constexpr int ORDER_STATUS = 3;
inline constexpr int ERR_MSG = 4;
inline constexpr int OPEN_ORDER = 5;
inline constexpr int NEXT_VALID_ID = 9;
inline constexpr int CONTRACT_DATA = 10;
inline constexpr int EXECUTION_DATA = 11;
inline constexpr int MANAGED_ACCTS = 15;
inline constexpr int CURRENT_TIME = 49;
inline constexpr int CONTRACT_DATA_END = 52;
inline constexpr int OPEN_ORDER_END = 53;
inline constexpr int EXECUTION_DATA_END = 55;
inline constexpr int MARKET_DATA_TYPE = 58;
inline constexpr int COMMISSION_REPORT = 59;
inline constexpr int POSITION_DATA = 61;
inline constexpr int POSITION_END = 62;
inline constexpr int ACCOUNT_SUMMARY = 63;
inline constexpr int ACCOUNT_SUMMARY_END = 64;
inline constexpr int SYMBOL_SAMPLES = 79;
inline constexpr int TICK_REQ_PARAMS = 81;
inline constexpr int PNL = 94;
inline constexpr int COMPLETED_ORDER = 101;
inline constexpr int COMPLETED_ORDERS_END = 102;
}  // namespace to_client

// EXECUTION_DATA's reqId when TWS pushes a fill of the client's own order
// instead of answering REQ_EXECUTIONS.
inline constexpr int PUSHED_EXECUTION = -1;

// Tick types of a stock's quote line: live, and the delayed ones TWS uses
// when it serves delayed data.
namespace tick_type {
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
}  // namespace tick_type

// Market data types (REQ_MARKET_DATA_TYPE, MARKET_DATA_TYPE).
namespace data_type {
inline constexpr int LIVE = 1;
inline constexpr int FROZEN = 2;
inline constexpr int DELAYED = 3;
inline constexpr int DELAYED_FROZEN = 4;
}  // namespace data_type

// Server versions (MIN_SERVER_VER_*) at which a layout changes inside the
// band the simulator speaks.
namespace since {
inline constexpr int FA_PROFILE_DESUPPORT = 177;   // faProfile leaves PLACE_ORDER, OPEN_ORDER and COMPLETED_ORDER
inline constexpr int PENDING_PRICE_REVISION = 178; // EXECUTION_DATA pendingPriceRevision
inline constexpr int FUND_DATA_FIELDS = 179;       // CONTRACT_DATA fund group (FUND only)
inline constexpr int LAST_TRADE_DATE = 182;        // CONTRACT_DATA lastTradeDate
inline constexpr int CUSTOMER_ACCOUNT = 183;       // PLACE_ORDER, OPEN_ORDER, COMPLETED_ORDER
inline constexpr int PROFESSIONAL_CUSTOMER = 184;  // PLACE_ORDER, OPEN_ORDER, COMPLETED_ORDER
inline constexpr int BOND_ACCRUED_INTEREST = 185;  // OPEN_ORDER
inline constexpr int INELIGIBILITY_REASONS = 186;  // CONTRACT_DATA
inline constexpr int RFQ_FIELDS = 187;             // placeholders in PLACE_ORDER and CANCEL_ORDER ...
inline constexpr int INCLUDE_OVERNIGHT = 189;      // PLACE_ORDER, OPEN_ORDER
inline constexpr int UNDO_RFQ_FIELDS = 190;        // ... up to here
inline constexpr int CME_TAGGING_FIELDS = 192;     // CANCEL_ORDER layout; PLACE_ORDER manualOrderIndicator
inline constexpr int CME_TAGGING_FIELDS_IN_OPEN_ORDER = 193;
}  // namespace since

inline bool has_rfq_placeholders(int version) {
    return version >= since::RFQ_FIELDS && version < since::UNDO_RFQ_FIELDS;
}

// Error and notice codes TWS sends, with its texts ("%d" stands for the
// order id where TWS names it).
namespace code {
inline constexpr int MAX_TICKERS = 101;
inline constexpr int NO_SECURITY_DEFINITION = 200;
inline constexpr int ORDER_REJECTED = 201;
inline constexpr int ORDER_CANCELLED = 202;
inline constexpr int DUPLICATE_ORDER_ID = 103;
inline constexpr int PRICE_OFF_TICK = 110;
inline constexpr int READ_ERROR = 320;
inline constexpr int VALIDATION_ERROR = 321;
inline constexpr int PROCESSING_ERROR = 322;
inline constexpr int CLIENT_ID_IN_USE = 326;
inline constexpr int ZERO_SIZE = 434;
inline constexpr int ACCOUNT_REQUIRED = 435;
inline constexpr int NO_TICKER_ID = 300;
inline constexpr int MARKET_DATA_NOT_SUBSCRIBED = 354;
inline constexpr int CONNECTIVITY_LOST = 1100;
inline constexpr int CONNECTIVITY_RESTORED_DATA_LOST = 1101;
inline constexpr int CONNECTIVITY_RESTORED_DATA_KEPT = 1102;
inline constexpr int MARKET_DATA_FARM_BROKEN = 2103;
inline constexpr int MARKET_DATA_FARM_OK = 2104;
inline constexpr int HMDS_FARM_OK = 2106;
inline constexpr int SEC_DEF_FARM_OK = 2158;
inline constexpr int CANCEL_NOT_FOUND = 10147;
inline constexpr int CANCEL_NOT_CANCELLABLE = 10148;
}  // namespace code

namespace text {
inline constexpr std::string_view MAX_TICKERS = "Max number of tickers has been reached";
inline constexpr std::string_view NO_SECURITY_DEFINITION = "No security definition has been found for the request";
inline constexpr std::string_view ORDER_REJECTED = "Order rejected - reason:";
inline constexpr std::string_view ORDER_CANCELLED = "Order Canceled - reason:";
inline constexpr std::string_view DUPLICATE_ORDER_ID = "Duplicate order id";
inline constexpr std::string_view PRICE_OFF_TICK =
    "The price does not conform to the minimum price variation for this contract.";
inline constexpr std::string_view CLIENT_ID_IN_USE =
    "Unable to connect as the client id is already in use. Retry with a unique client id.";
inline constexpr std::string_view ZERO_SIZE = "The order size cannot be zero.";
inline constexpr std::string_view ACCOUNT_REQUIRED = "You must specify an account.";
inline constexpr std::string_view NO_TICKER_ID = "Can't find EId with tickerId:";
inline constexpr std::string_view MARKET_DATA_NOT_SUBSCRIBED =
    "Requested market data is not subscribed. Delayed market data is available.";
inline constexpr std::string_view CONNECTIVITY_LOST = "Connectivity between IB and Trader Workstation has been lost.";
inline constexpr std::string_view CONNECTIVITY_RESTORED_DATA_LOST =
    "Connectivity between IB and Trader Workstation has been restored - data lost.";
inline constexpr std::string_view CONNECTIVITY_RESTORED_DATA_KEPT =
    "Connectivity between IB and Trader Workstation has been restored - data maintained.";
// Followed by the farm's name, e.g. "usfarm".
inline constexpr std::string_view MARKET_DATA_FARM_BROKEN_PREFIX = "Market data farm connection is broken:";
inline constexpr std::string_view MARKET_DATA_FARM_OK_PREFIX = "Market data farm connection is OK:";
inline constexpr std::string_view MARKET_DATA_FARM_OK = "Market data farm connection is OK:usfarm";
inline constexpr std::string_view HMDS_FARM_OK = "HMDS data farm connection is OK:ushmds";
inline constexpr std::string_view SEC_DEF_FARM_OK = "Sec-def data farm connection is OK:secdefnj";
}  // namespace text

// The market data farm that serves every symbol of the market: while it is
// down no market data line gets a tick. Other farms serve none of them.
inline constexpr std::string_view QUOTE_FARM = "usfarm";

}  // namespace quorvane::sim::tws
