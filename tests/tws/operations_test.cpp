// Each operation of the client against a scripted fake TWS: what goes on the
// wire, how the answers come back, and where errors and notices are routed
// (the request they belong to, the order-update stream, a cancel's replies).
#include "ibkr/tws/client.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "fake_tws.h"
#include "sample_frames.h"

namespace quorvane::tws {
namespace {

using namespace std::chrono_literals;
using testing_support::connect_to;
using testing_support::contract_data_frame;
using testing_support::eventually;
using testing_support::FakeTws;
using testing_support::Fields;
using testing_support::MAXDBL;
using testing_support::MAXINT;
using testing_support::next_item;
using testing_support::open_order_frame;
using testing_support::options_for;
using testing_support::PATIENCE;

// Every test gets a fresh fake TWS and a client connected to it; client is declared after tws, so
// the client is destroyed first, while the listener still exists.
class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        // Version 193 selects the message layouts the tests expect, and 42 is the next valid order
        // id that NextOrderIdFromTws and the cancel tests rely on.
        client = connect_to(tws, options_for(tws), 193, 42);
        ASSERT_TRUE(client);
    }

    // Waits for `future` at most PATIENCE.
    template <typename T>
    T get(std::future<T>& future) {
        // On timeout the test records a failure and shuts the client down; future.get() below
        // still blocks until the call returns.
        if (future.wait_for(PATIENCE) != std::future_status::ready) {
            ADD_FAILURE() << "the call did not return";
            client->shutdown();
        }
        return future.get();
    }

    FakeTws tws;
    std::unique_ptr<TwsClient> client;
};

// Builds an ORDER_STATUS message (id 3) for the given order id and status; every other field is
// fixed, so tests tell updates apart only by id and status.
Fields status_of(int order_id, const std::string& status) {
    return {"3", std::to_string(order_id), status, "0", "100", "0", "1234567890123", "0", "0", "7", "", "0"};
}

// Builds an ERROR message: id 4, version 2, request or order id, code, text and an empty last
// field, which becomes the fourth member of ErrorMessage (see
// OrderRejectionCarriesTwsCodeAndText).
Fields error_of(int id, int code, const std::string& text) { return {"4", "2", std::to_string(id), std::to_string(code), text, ""}; }

// ---- Account summary ------------------------------------------------------------

TEST_F(Operations, AccountSummaryRowsEndMarkerUpdatesAndCancel) {
    auto sub = client->account_summary("All", "NetLiquidation,AccountType");
    ASSERT_TRUE(sub.ok());
    // A REQ_ACCOUNT_SUMMARY request has five fields: message id 62, version 1, request id, group
    // and the comma-separated tags.
    const Fields request = tws.read_message();
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[0], "62");
    EXPECT_EQ(request[1], "1");
    EXPECT_EQ(request[2], std::to_string(sub->request_id()));
    EXPECT_EQ(request[3], "All");
    EXPECT_EQ(request[4], "NetLiquidation,AccountType");
    const std::string req = request[2];

    // Code 2104 is a notice: the first item read below is the first row, so the notice never
    // reaches the subscription.
    tws.send(error_of(sub->request_id(), 2104, "Market data farm connection is OK:usfarm"));  // a notice: ignored
    tws.send({"63", "1", req, "DU111", "NetLiquidation", "100250.75", "USD"});
    tws.send({"63", "1", req, "DU111", "AccountType", "INDIVIDUAL", ""});
    // Message 64 becomes AccountSummaryEnd, but the subscription goes on; the row sent after it
    // still arrives as an update.
    tws.send({"64", "1", req});
    tws.send({"63", "1", req, "DU111", "NetLiquidation", "100300", "USD"});

    EXPECT_EQ(next_item(*sub), AccountSummaryItem(AccountSummaryRow{"DU111", "NetLiquidation", "100250.75", "USD"}));
    EXPECT_EQ(next_item(*sub), AccountSummaryItem(AccountSummaryRow{"DU111", "AccountType", "INDIVIDUAL", ""}));
    EXPECT_EQ(next_item(*sub), AccountSummaryItem(AccountSummaryEnd{}));
    EXPECT_EQ(next_item(*sub), AccountSummaryItem(AccountSummaryRow{"DU111", "NetLiquidation", "100300", "USD"}));

    sub->cancel();
    // The cancel goes out as message 63 with version 1 and the request id (63 is also the id of an
    // incoming row), and the stream then reports its end without waiting.
    EXPECT_EQ(tws.read_message(), (Fields{"63", "1", req}));
    EXPECT_TRUE(sub->try_next().is_ended());
}

TEST_F(Operations, AccountSummaryRefusedByTws) {
    auto sub = client->account_summary("All", "NetLiquidation");
    ASSERT_TRUE(sub.ok());
    const std::string req = tws.read_message().at(2);
    // Code 322 is a refusal, not a notice: the subscription fails with "TWS error <code>: <text>".
    tws.send(error_of(sub->request_id(), 322,
                      "Error processing request:-'bd' : cause - Maximum number of account summary requests exceeded"));
    auto next = sub->next_for(PATIENCE);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().message(),
              "TWS error 322: Error processing request:-'bd' : cause - Maximum number of account summary requests "
              "exceeded");
    EXPECT_EQ(tws.read_message(), (Fields{"63", "1", req}));  // told to stop all the same
}

// ---- Positions ------------------------------------------------------------------

Fields position_of(const std::string& account, const std::string& symbol, const std::string& size) {
    // Builds a POSITION message (id 61, version 3) for contract id 265598 with an average cost of
    // 150.5; the symbol is repeated as the local symbol, and only the account, symbol and size
    // vary.
    return {"61", "3", account, "265598", symbol, "STK", "", "0", "", "", "NASDAQ", "USD", symbol, "NMS", size, "150.5"};
}

std::string symbol_of(const PositionItem& item) {
    // Shortens each item to "SYMBOL:ACCOUNT", or "END" for the end marker, so whole sequences
    // compare as strings.
    if (const auto* row = std::get_if<PositionRow>(&item)) return row->contract.symbol + ":" + row->account;
    return "END";
}

TEST_F(Operations, PositionsRowsEndMarkerAndCancel) {
    auto sub = client->positions();
    ASSERT_TRUE(sub.ok());
    // REQ_POSITIONS is just id 61 and version 1: there is no request id to tell two requests
    // apart.
    EXPECT_EQ(tws.read_message(), (Fields{"61", "1"}));
    tws.send(position_of("DU111", "AAPL", "100"));
    tws.send(position_of("DU222", "MSFT", "-5"));
    tws.send({"62", "1"});
    // A zero-size row after the end marker (62) is still delivered, with position 0.
    tws.send(position_of("DU111", "AAPL", "0"));

    const auto first = next_item(*sub);
    ASSERT_TRUE(std::holds_alternative<PositionRow>(first));
    EXPECT_EQ(std::get<PositionRow>(first).position, 100.0);
    EXPECT_EQ(std::get<PositionRow>(first).avg_cost, 150.5);
    EXPECT_EQ(symbol_of(next_item(*sub)), "MSFT:DU222");
    EXPECT_EQ(symbol_of(next_item(*sub)), "END");
    EXPECT_EQ(std::get<PositionRow>(next_item(*sub)).position, 0.0);
    sub->cancel();
    // Cancelling the only positions stream sends CANCEL_POSITIONS (64).
    EXPECT_EQ(tws.read_message(), (Fields{"64", "1"}));
}

// Positions carry no request id: a second request waits until the first
// answer is complete, so each caller gets exactly one full round.
TEST_F(Operations, OverlappingPositionRequestsAreAnsweredOneAfterTheOther) {
    auto first = client->positions();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(tws.read_message(), (Fields{"61", "1"}));

    // The second positions() call runs on its own thread because it blocks until the first round
    // is complete.
    auto second_future = std::async(std::launch::async, [&] { return client->positions(); });
    tws.send(position_of("DU111", "AAPL", "100"));
    tws.send({"62", "1"});
    // Only now may the second request go out.
    EXPECT_EQ(tws.read_message(), (Fields{"61", "1"}));
    auto second = get(second_future);
    ASSERT_TRUE(second.ok());
    tws.send(position_of("DU111", "IBM", "7"));
    tws.send({"62", "1"});

    EXPECT_EQ(symbol_of(next_item(*first)), "AAPL:DU111");
    EXPECT_EQ(symbol_of(next_item(*first)), "END");
    EXPECT_EQ(symbol_of(next_item(*second)), "IBM:DU111");
    EXPECT_EQ(symbol_of(next_item(*second)), "END");

    // TWS is told to stop only when the last positions stream goes.
    first->cancel();
    ASSERT_TRUE(client->all_open_orders().ok());
    EXPECT_EQ(tws.read_message(), (Fields{"16", "1"}));
    second->cancel();
    EXPECT_EQ(tws.read_message(), (Fields{"64", "1"}));
}

// ---- Open orders and the order-update stream ----------------------------------------

std::string describe(const OrderUpdate& u) {
    // Shortens an order update to "open <id>", "status <id> <status>" or "error <id> <code>".
    if (const auto* o = std::get_if<OpenOrder>(&u)) return "open " + std::to_string(o->order.order_id);
    if (const auto* s = std::get_if<OrderStatus>(&u)) return "status " + std::to_string(s->order_id) + " " + s->status;
    const auto& e = std::get<ErrorMessage>(u);
    return "error " + std::to_string(e.id) + " " + std::to_string(e.code);
}

TEST_F(Operations, AllOpenOrdersInArrivalOrderUntilTheEnd) {
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    auto sub = client->all_open_orders();
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(tws.read_message(), (Fields{"16", "1"}));
    // A status for order 41 arrives before any open order, checking that records are kept in
    // arrival order and not grouped by kind.
    tws.send(status_of(41, "Submitted"));
    tws.send(open_order_frame(193, true));
    tws.send(status_of(42, "PreSubmitted"));
    // OPEN_ORDER_END (53) ends the all_open_orders subscription; by the expectations below, it
    // does not reach the update stream.
    tws.send({"53", "1"});

    EXPECT_EQ(describe(next_item(*sub)), "status 41 Submitted");
    const auto open = next_item(*sub);
    ASSERT_TRUE(std::holds_alternative<OpenOrder>(open));
    EXPECT_EQ(std::get<OpenOrder>(open).order.perm_id, 1234567890123);
    EXPECT_EQ(describe(next_item(*sub)), "status 42 PreSubmitted");
    EXPECT_TRUE(sub->next_for(PATIENCE).is_ended());

    // The same records reached the update stream too.
    EXPECT_EQ(describe(next_item(*updates)), "status 41 Submitted");
    // The "open 42" expected here means open_order_frame carries order id 42.
    EXPECT_EQ(describe(next_item(*updates)), "open 42");
    EXPECT_EQ(describe(next_item(*updates)), "status 42 PreSubmitted");
}

TEST_F(Operations, OrderUpdateStreamPolledWithoutWaiting) {
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // try_next never blocks: an empty stream reports pending.
    EXPECT_TRUE(updates->try_next().is_pending());
    // Only one order-update stream may exist per connection; a second request fails while the
    // first is open.
    EXPECT_FALSE(client->order_update_stream().ok());  // one per connection

    tws.send(open_order_frame(193, false));
    tws.send(status_of(42, "Submitted"));
    tws.send(error_of(42, 201, "Order rejected - reason:Available settled cash is insufficient"));
    tws.send(error_of(42, 399, "Order Message: Warning: your order will not be placed at the exchange until 09:30"));
    std::vector<std::string> seen;
    // eventually() polls with try_next until all four updates have arrived, since try_next returns
    // at once.
    ASSERT_TRUE(eventually([&] {
        auto next = updates->try_next();
        if (next.has_item()) seen.push_back(describe(next.item()));
        return seen.size() == 4;
    }));
    // Both the rejection (201) and the warning (399) for order 42 come through the update stream,
    // in arrival order and after the open order and status.
    EXPECT_EQ(seen, (std::vector<std::string>{"open 42", "status 42 Submitted", "error 42 201", "error 42 399"}));
    EXPECT_TRUE(updates->try_next().is_pending());

    updates->cancel();
    // Cancelling the stream frees the slot, so a new one can be opened.
    EXPECT_TRUE(client->order_update_stream().ok());
}

TEST_F(Operations, OrderRejectionCarriesTwsCodeAndText) {
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // The first id handed out is the 42 from the handshake.
    const int id = client->next_order_id();
    Order order;
    order.action = "BUY";
    order.total_quantity = 100;
    order.order_type = "LMT";
    order.lmt_price = 150.25;
    order.tif = "DAY";
    order.account = "DU111";
    ASSERT_TRUE(client->place_order(id, stock_contract("AAPL"), order).ok());
    const Fields sent = tws.read_message();
    // At version 193 PLACE_ORDER has 118 fields, with the order id at index 1.
    ASSERT_EQ(sent.size(), 118u);
    EXPECT_EQ(sent[1], std::to_string(id));
    tws.send(error_of(id, 201, "Order rejected - reason:Invalid account"));
    const auto item = next_item(*updates);
    ASSERT_TRUE(std::holds_alternative<ErrorMessage>(item));
    EXPECT_EQ(std::get<ErrorMessage>(item),
              (ErrorMessage{id, 201, "Order rejected - reason:Invalid account", ""}));
    // 201 is a rejection, so the message is not informational.
    EXPECT_FALSE(std::get<ErrorMessage>(item).is_informational());
}

// ---- Profit and loss ------------------------------------------------------------

TEST_F(Operations, PnlUpdatesUntilCancelled) {
    auto sub = client->pnl("DU111", "");
    ASSERT_TRUE(sub.ok());
    const std::string req = std::to_string(sub->request_id());
    // REQ_PNL (92) carries no version field: request id, account, then an empty model code.
    EXPECT_EQ(tws.read_message(), (Fields{"92", req, "DU111", ""}));
    tws.send({"94", req, "125.5", "300.25", "-3.5"});
    // MAXDBL in a PnL field means "no value", so the unrealized and realized fields come back as
    // nullopt.
    tws.send({"94", req, "126", MAXDBL, MAXDBL});
    EXPECT_EQ(next_item(*sub), (PnL{125.5, 300.25, -3.5}));
    EXPECT_EQ(next_item(*sub), (PnL{126.0, std::nullopt, std::nullopt}));
    sub->cancel();
    // Cancelling sends CANCEL_PNL (93) with the same request id.
    EXPECT_EQ(tws.read_message(), (Fields{"93", req}));
}

// ---- Orders ----------------------------------------------------------------------

TEST(PlaceOrderAtVersion, CarriesTheRfqPlaceholdersAt187) {
    FakeTws tws;
    // A separate client at server version 187, with 5 as the next order id, checks that the layout
    // still has 118 fields at this older version.
    auto client = connect_to(tws, options_for(tws), 187, 5);
    ASSERT_TRUE(client);
    Order order;
    order.action = "SELL";
    order.total_quantity = 10;
    order.order_type = "MKT";
    order.tif = "DAY";
    ASSERT_TRUE(client->place_order(client->next_order_id(), stock_contract("IBM"), order).ok());
    const Fields sent = tws.read_message();
    ASSERT_EQ(sent.size(), 118u);
    EXPECT_EQ(sent[1], "5");
    // No limit price was set, so its field is empty.
    EXPECT_EQ(sent[19], "");  // no limit price
    EXPECT_EQ(sent[114], "");      // customerAccount
    EXPECT_EQ(sent[115], "0");     // professionalCustomer
    EXPECT_EQ(sent[116], "");      // RFQ placeholders
    EXPECT_EQ(sent[117], MAXINT);

    auto cancel = client->cancel_order(5);
    ASSERT_TRUE(cancel.ok());
    // At version 187 the cancel message carries a version field and one more empty field than at
    // 193, where it is "4", id, "", "", MAXINT.
    EXPECT_EQ(tws.read_message(), (Fields{"4", "1", "5", "", "", "", MAXINT}));
}

std::string describe(const CancelReply& r) {
    // Shortens a cancel reply to "status <status>" or "error <code> <text>".
    if (const auto* s = std::get_if<OrderStatus>(&r)) return "status " + s->status;
    const auto& e = std::get<ErrorMessage>(r);
    return "error " + std::to_string(e.code) + " " + e.message;
}

// Everything the reply stream yields until it ends.
std::vector<std::string> replies(Subscription<CancelReply>& sub) {
    std::vector<std::string> out;
    for (;;) {
        auto next = sub.next_for(PATIENCE);
        if (next.has_item()) {
            out.push_back(describe(next.item()));
        } else {
            // next_for gives no item on end, on failure or after PATIENCE passes with nothing;
            // these become END, FAILED and TIMEOUT, and each stops the collection.
            out.push_back(next.is_ended() ? "END" : next.is_failed() ? "FAILED" : "TIMEOUT");
            return out;
        }
    }
}

TEST_F(Operations, CancelConfirmed) {
    auto sub = client->cancel_order(42);
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(tws.read_message(), (Fields{"4", "42", "", "", MAXINT}));
    // A status for another order id is not a reply to this cancel and is skipped.
    tws.send(status_of(41, "Cancelled"));  // another order: not ours
    tws.send(status_of(42, "PendingCancel"));
    tws.send(error_of(42, 202, "Order Canceled - reason:"));
    tws.send(status_of(42, "Cancelled"));
    // Error 202 ends the stream: the Cancelled status sent after it does not appear.
    EXPECT_EQ(replies(*sub), (std::vector<std::string>{"status PendingCancel", "error 202 Order Canceled - reason:", "END"}));
}

TEST_F(Operations, CancelEndsAtTheCancelledStatus) {
    auto sub = client->cancel_order(42);
    ASSERT_TRUE(sub.ok());
    tws.read_message();
    // Code 399 is a notice: it is delivered as a reply but does not end the stream.
    tws.send(error_of(42, 399, "Order Message: Warning"));  // a notice does not end it
    // ApiCancelled counts as a cancelled status; it is delivered and then the stream ends.
    tws.send(status_of(42, "ApiCancelled"));
    EXPECT_EQ(replies(*sub), (std::vector<std::string>{"error 399 Order Message: Warning", "status ApiCancelled", "END"}));
}

TEST_F(Operations, CancelRefusedForAFilledOrder) {
    auto sub = client->cancel_order(42);
    ASSERT_TRUE(sub.ok());
    tws.read_message();
    // Refusal 10148 for an order that cannot be cancelled is delivered and ends the stream.
    tws.send(error_of(42, 10148, "OrderId 42 that needs to be cancelled cannot be cancelled, state: Filled."));
    EXPECT_EQ(replies(*sub),
              (std::vector<std::string>{
                  "error 10148 OrderId 42 that needs to be cancelled cannot be cancelled, state: Filled.", "END"}));
}

TEST_F(Operations, CancelRefusedForAnUnknownOrder) {
    auto sub = client->cancel_order(77);
    ASSERT_TRUE(sub.ok());
    // The cancel goes out even for an id this client never placed.
    EXPECT_EQ(tws.read_message(), (Fields{"4", "77", "", "", MAXINT}));
    tws.send(error_of(77, 10147, "OrderId 77 that needs to be cancelled is not found."));
    EXPECT_EQ(replies(*sub),
              (std::vector<std::string>{"error 10147 OrderId 77 that needs to be cancelled is not found.", "END"}));
}

TEST(CancelReplies, EndWhenTwsStaysSilent) {
    FakeTws tws;
    ConnectOptions options = options_for(tws);
    // With a 100 ms reply timeout the stream ends long before PATIENCE, so a silent TWS yields END
    // rather than TIMEOUT.
    options.cancel_reply_timeout = 100ms;
    auto client = connect_to(tws, options);
    ASSERT_TRUE(client);
    auto sub = client->cancel_order(42);
    ASSERT_TRUE(sub.ok());
    tws.read_message();
    EXPECT_EQ(replies(*sub), std::vector<std::string>{"END"});
}

// ---- Lookups ----------------------------------------------------------------------

TEST_F(Operations, MatchingSymbols) {
    auto future = std::async(std::launch::async, [&] { return client->matching_symbols("AAP"); });
    // REQ_MATCHING_SYMBOLS is id 81, request id and pattern.
    const Fields request = tws.read_message();
    ASSERT_EQ(request.size(), 3u);
    EXPECT_EQ(request[0], "81");
    EXPECT_EQ(request[2], "AAP");
    // Reply 79 gives the request id and the count 2; in each entry the number before the
    // description counts the derivative types after it: 1 followed by OPT for the first, 0 for the
    // second.
    tws.send({"79", request[1], "2", "265598", "AAPL", "STK", "NASDAQ", "USD", "1", "OPT", "APPLE INC", "", "38708077",
              "AAPL", "STK", "MEXI", "MXN", "0", "APPLE INC", ""});
    auto result = get(future);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].contract.con_id, 265598);
    EXPECT_EQ((*result)[0].contract.description, "APPLE INC");
    EXPECT_EQ((*result)[1].contract.primary_exchange, "MEXI");
}

TEST(SymbolSearch, NoMatchAnErrorAndTheSpacingBetweenSearches) {
    FakeTws tws;
    ConnectOptions options = options_for(tws);
    // Symbol searches are spaced at least 300 ms apart.
    options.symbol_search_spacing = 300ms;
    auto client = connect_to(tws, options);
    ASSERT_TRUE(client);
    // started is taken before the first search, so the check at the second read shows at least 300
    // ms passed since then.
    const auto started = std::chrono::steady_clock::now();

    auto none = std::async(std::launch::async, [&] { return client->matching_symbols("ZZZZZZ"); });
    // A count of 0 is an empty, successful result, not an error.
    tws.send({"79", tws.read_message().at(1), "0"});
    ASSERT_TRUE(none.wait_for(PATIENCE) == std::future_status::ready);
    auto empty = none.get();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    auto refused = std::async(std::launch::async, [&] { return client->matching_symbols("AAP"); });
    const Fields second = tws.read_message();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);  // not before the spacing
    // Error 321 fails the search with the "TWS error <code>: <text>" message.
    tws.send(error_of(std::stoi(second.at(1)), 321, "Error validating request:-'bK' : cause - pattern too short"));
    ASSERT_TRUE(refused.wait_for(PATIENCE) == std::future_status::ready);
    auto error = refused.get();
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().message(), "TWS error 321: Error validating request:-'bK' : cause - pattern too short");
}

TEST_F(Operations, ContractDetailsAllRecordsUntilTheEnd) {
    auto future = std::async(std::launch::async, [&] { return client->contract_details(stock_contract("AAPL")); });
    const Fields request = tws.read_message();
    // REQ_CONTRACT_DATA has 19 fields at 193, with the request id at index 2 and the symbol at
    // index 4.
    ASSERT_EQ(request.size(), 19u);
    EXPECT_EQ(request[0], "9");
    EXPECT_EQ(request[4], "AAPL");
    const std::string req = request[2];
    // The sec-def notice 2158 for this request is ignored; the call still succeeds with both
    // records.
    tws.send(error_of(std::stoi(req), 2158, "Sec-def data farm connection is OK:secdefnj"));
    Fields first = contract_data_frame(193);
    first[1] = req;
    Fields second = first;
    // Only primaryExchange differs, so the result order can be checked.
    second[21] = "ARCA";  // primaryExchange at 193
    tws.send(first);
    tws.send(second);
    // CONTRACT_DATA_END (52) with the request id ends the collection and lets the call return.
    tws.send({"52", "1", req});
    auto result = get(future);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].contract.primary_exchange, "NASDAQ");
    EXPECT_EQ((*result)[1].contract.primary_exchange, "ARCA");
    EXPECT_EQ((*result)[0].long_name, "APPLE INC \xC3\x86");
}

TEST_F(Operations, ContractDetailsNotFound) {
    auto future = std::async(std::launch::async, [&] { return client->contract_details(stock_contract("NOPE")); });
    const int req = std::stoi(tws.read_message().at(2));
    tws.send(error_of(req, 200, "No security definition has been found for the request"));
    auto result = get(future);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "TWS error 200: No security definition has been found for the request");
}

TEST_F(Operations, ContractDetailsUnreadableAnswer) {
    auto future = std::async(std::launch::async, [&] { return client->contract_details(stock_contract("AAPL")); });
    const std::string req = tws.read_message().at(2);
    // A CONTRACT_DATA (10) message cut after four fields fails the whole call, and the message
    // names the message type.
    tws.send({"10", req, "AAPL", "STK"});
    auto result = get(future);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("TWS sent an unreadable answer: CONTRACT_DATA ends before"),
              std::string::npos)
        << result.error().message();
}

// An error for one request leaves another one alone.
TEST_F(Operations, ErrorsGoToTheirOwnRequest) {
    auto aapl = std::async(std::launch::async, [&] { return client->contract_details(stock_contract("AAPL")); });
    const std::string aapl_req = tws.read_message().at(2);
    auto nope = std::async(std::launch::async, [&] { return client->contract_details(stock_contract("NOPE")); });
    const std::string nope_req = tws.read_message().at(2);
    tws.send(error_of(std::stoi(nope_req), 200, "No security definition has been found for the request"));
    // Code 1100 with id -1 belongs to no request, so neither pending call fails because of it.
    tws.send(error_of(-1, 1100, "Connectivity between IB and Trader Workstation has been lost."));
    Fields answer = contract_data_frame(193);
    answer[1] = aapl_req;
    tws.send(answer);
    tws.send({"52", "1", aapl_req});
    // Only the request named in error 200 fails; the AAPL call still gets its one record.
    EXPECT_FALSE(get(nope).ok());
    auto details = get(aapl);
    ASSERT_TRUE(details.ok()) << details.error().to_string();
    EXPECT_EQ(details->size(), 1u);
}

TEST_F(Operations, NextOrderIdFromTws) {
    EXPECT_EQ(client->next_order_id(), 42);
    auto future = std::async(std::launch::async, [&] { return client->request_next_order_id(); });
    // REQ_IDS is id 8, version 1 and the number of ids asked for, 1.
    EXPECT_EQ(tws.read_message(), (Fields{"8", "1", "1"}));
    tws.send({"9", "1", "500"});
    auto id = get(future);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, 500);
    // The id TWS answers with (500) becomes the next one handed out, and each call then takes the
    // next number: 500, then 501.
    EXPECT_EQ(client->next_order_id(), 500);
    EXPECT_EQ(client->next_order_id(), 501);
}

}  // namespace
}  // namespace quorvane::tws
