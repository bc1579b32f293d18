// Fuzz target for what the TWS client reads after the handshake: the frame
// reader, field splitting, message decoding at every accepted server version,
// TWS text decoding and the routing of decoded messages to open requests.
//
// Input layout: byte 0 picks the server version (176 + byte % 18), byte 1 the
// size of the pieces the stream is fed in (1..256 bytes, as reads may cut a
// frame anywhere); the rest is the byte stream from TWS (4-byte big-endian
// lengths and NUL-terminated fields). The rest is also decoded as one bare
// payload, so mutations that break the length prefixes still reach the
// decoder.
//
// Checked besides "never crash, never throw": decoded TWS text is valid
// UTF-8, and the frame reader yields exactly the frames the lengths say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/frame.h"
#include "ibkr/tws/router.h"
#include "ibkr/tws/wire.h"
#include "utf8/utf8.h"

using namespace quorvane;
using namespace quorvane::tws;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tws_decode_fuzz: %s\n", what);
    std::abort();
}

// A connection's routing table with one of every kind of open request, so
// each decoded message has somewhere to go.
struct OpenRequests {
    Router router{1, {"DU111111"}};
    Router::Core<AccountSummaryItem> summary;
    Router::Core<PnL> pnl;
    Router::Core<ContractDetails> details;
    Router::Core<std::vector<ContractDescription>> symbols;
    Router::Core<PositionItem> positions;
    Router::Core<OrderUpdate> open_orders;
    Router::Core<OrderUpdate> order_updates;
    Router::Core<CancelReply> cancel_42;
    Router::Core<CancelReply> cancel_1;
    Router::Core<int> next_id;

    OpenRequests() {
        summary = *router.add_account_summary(router.new_request_id());
        pnl = *router.add_pnl(router.new_request_id());
        details = *router.add_contract_details(router.new_request_id());
        symbols = *router.add_symbol_search(router.new_request_id());
        positions = *router.add_positions(std::chrono::seconds(0));
        open_orders = *router.add_open_orders(std::chrono::seconds(0));
        order_updates = *router.add_order_updates();
        cancel_42 = *router.add_cancel_replies(42);
        cancel_1 = *router.add_cancel_replies(1);
        next_id = *router.add_next_id_waiter();
    }
};

void decode_and_route(std::string_view payload, int version, Router& router) {
    Decoded decoded = decode_message(payload, version);
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
        (void)incoming_message_name(failure->message_id);
        router.dispatch_failure(*failure);
    } else {
        router.dispatch(std::move(std::get<IncomingMessage>(decoded)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int version = MIN_ACCEPTED_VERSION + data[0] % (MAX_ACCEPTED_VERSION - MIN_ACCEPTED_VERSION + 1);
    const size_t piece = 1 + static_cast<size_t>(data[1]);
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    (void)decode_message(stream, version);
    (void)split_fields(stream);
    if (!utf8::is_valid(decode_tws_text(stream))) fail("decode_tws_text gave invalid UTF-8");

    OpenRequests requests;
    FrameReader frames;
    size_t expected_at = 0;  // where the next frame's length prefix starts in `stream`
    for (size_t at = 0; at < stream.size(); at += piece) {
        frames.append(stream.substr(at, piece));
        while (auto payload = frames.next()) {
            if (expected_at + 4 > stream.size()) fail("a frame beyond the end of the stream");
            const uint32_t length = read_length(stream.substr(expected_at, 4));
            if (length > MAX_FRAME_LENGTH || *payload != stream.substr(expected_at + 4, length)) {
                fail("the frame reader cut a frame other than its length says");
            }
            expected_at += 4 + length;
            decode_and_route(*payload, version, requests.router);
        }
        if (frames.broken_length()) break;
    }
    if (!frames.broken_length() && frames.buffered() != stream.size() - expected_at) {
        fail("the frame reader lost bytes");
    }
    requests.router.close(Error::io("end of input"));
    return 0;
}
