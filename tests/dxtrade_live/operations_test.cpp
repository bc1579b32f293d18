// The trading and short-locate operations against the simulator, read back
// from its log: URL, method, headers in order, body text. A logged-in
// session without a push channel is enough and takes a fraction of a
// second; the full connects are in connect_test.cpp.
#include <nlohmann/json.hpp>

#include "dxtrade_live/live_fixture.h"
#include "quorvane/price_tick.h"

namespace quorvane::dxtrade::live {
namespace {

// The 16 API headers after the client's own Host and User-Agent.
const std::vector<std::string> API_HEADER_NAMES = {
    "Host",         "User-Agent",       "Content-Type",     "Accept",           "Accept-Language",
    "Accept-Encoding", "X-Requested-With", "X-CSRF-Token",  "X-Atmosphere-tracking-id", "Sec-CH-UA",
    "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
    "Origin",       "Referer",          "Cookie"};

// Takes the list by value and appends Content-Length at the end, which is where it sits in the
// logged order for every request with a body; a body-less request such as the DELETE cancel is
// compared against the bare list.
std::vector<std::string> with_length(std::vector<std::string> names) {
    names.push_back("Content-Length");
    return names;
}

// Each test gets its own simulator and a logged-in handle without a push channel, so no state
// carries over between tests.
class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<SimServer>(quiet_options());
        ASSERT_TRUE(sim_->start());
        handle_ = logged_in_handle(*sim_, options_for());
        ASSERT_TRUE(handle_);
        // Clearing after login drops the login's own requests, so entry counts such as the two in
        // the order test and every `only` lookup see nothing but the test's operation.
        sim_->log().clear();
    }

    // The one request the operation made to `path`.
    LogEntry only(const std::string& path) {
        // Fails the test without stopping it when the path was hit zero times or more than once.
        auto found = requests(*sim_, path);
        EXPECT_EQ(found.size(), 1u) << path;
        // On zero hits a default LogEntry comes back, so callers can keep reading fields instead
        // of indexing an empty vector.
        return found.empty() ? LogEntry{} : found.front();
    }

    std::unique_ptr<SimServer> sim_;
    std::shared_ptr<DxTradeHandle> handle_;
};

TEST_F(Operations, PlaceOrderSendsThePreCheckThenTheOrderWithTheSameBody) {
    std::string answer;
    // The lambda keeps stderr captured only while place_order runs and checks the result inside,
    // so the captured text holds just this order's diagnostic lines.
    std::string log = [&] {
        ::testing::internal::CaptureStderr();
        auto placed = handle_->place_order(
            OrderRequest::limit("AAPL", Side::Buy, 10, round_to_tick(150.20 + 0.05, 0.01, TickRounding::Up)));
        std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(placed.ok()) << placed.error().to_string();
        // On failure `answer` stays empty, so the later comparison with the order's response body
        // fails too.
        if (placed.ok()) answer = *placed;
        return lines;
    }();
    auto entries = sim_->log().entries("request");
    // Exactly two requests, the pre-check first and the order second.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "/api/prospectiveMetrics/orders/single");
    EXPECT_EQ(entries[1].path, "/api/orders/single");
    for (const LogEntry& e : entries) {
        EXPECT_EQ(e.method, "POST");
        // The header lists are compared whole, so their order counts; both requests carry a body,
        // so Content-Length comes last.
        EXPECT_EQ(header_names(e), with_length(API_HEADER_NAMES));
        EXPECT_EQ(e.header("X-Atmosphere-tracking-id"), "a1b2c3d4-0000-4000-8000-000000000001");
        EXPECT_EQ(e.header("Origin"), sim_->dxtrade_url());
        EXPECT_EQ(e.header("Referer"), sim_->dxtrade_url() + "/");
        EXPECT_EQ(e.header("Accept-Encoding"), "gzip, deflate, br, zstd");
        EXPECT_THAT(*e.header("Cookie"), ::testing::HasSubstr("DXT_SESSION="));
    }
    // Identical bodies mean the requestId is made once and reused for both requests.
    EXPECT_EQ(entries[0].body, entries[1].body);
    // Keys appear in alphabetical order, and the requestId ends with the same literal the
    // X-Atmosphere-tracking-id header carries, after four digits.
    EXPECT_THAT(entries[1].body,
                ::testing::MatchesRegex(R"(\{"accountId":"1000001","additionalParameters":\{"DXBRO_ROUTING":"SMART"\},)"
                                        R"("legs":\[\{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"\}\],)"
                                        R"("limitPrice":150\.25,"orderSide":"BUY","orderType":"LIMIT","quantity":10,)"
                                        R"("requestId":"gwt-uid-[0-9]{4}-a1b2c3d4-0000-4000-8000-000000000001",)"
                                        R"("timeInForce":"DAY"\})"));
    // The answer is the platform's body; the diagnostic lines say what went out.
    auto responses = sim_->log().entries("response");
    ASSERT_EQ(responses.size(), 2u);
    // The returned answer is the second response, the order's, not the pre-check's.
    EXPECT_EQ(answer, responses[1].body);
    // The payload line must hold the exact body that went out, followed by a newline.
    EXPECT_THAT(log, ::testing::HasSubstr("[order] payload: " + entries[1].body + "\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("[order] POST " + sim_->dxtrade_url() +
                                          "/api/prospectiveMetrics/orders/single (pre-check)\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("[order] pre-check response: {"));
    EXPECT_THAT(log, ::testing::HasSubstr("[order] POST " + sim_->dxtrade_url() + "/api/orders/single (order)\n"));
    // Both requests went over the one kept-alive connection.
    EXPECT_EQ(entries[0].connection, entries[1].connection);
}

TEST_F(Operations, AFailedPreCheckStillSendsTheOrder) {
    auto faults = sim_->faults();
    // The simulator now answers the pre-check with HTTP 500.
    faults.precheck_500 = true;
    sim_->set_faults(faults);
    ::testing::internal::CaptureStderr();
    auto placed = handle_->place_order(OrderRequest::market("MSFT", Side::Sell, 5, TimeInForce::Gtc));
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    // The order itself went through: the returned body names an orderChainId.
    EXPECT_THAT(*placed, ::testing::HasSubstr("\"orderChainId\""));
    // The pre-check error only shows in the diagnostics, marked as continuing, and is not
    // returned.
    EXPECT_THAT(log, ::testing::HasSubstr("[order] pre-check failed (continuing): HTTP 500 from " +
                                          sim_->dxtrade_url() + "/api/prospectiveMetrics/orders/single: "));
    LogEntry order = only("/api/orders/single");
    // A sell of 5 goes out as quantity -5, and a market order has no limitPrice key at all.
    EXPECT_THAT(order.body, ::testing::HasSubstr(R"("orderType":"MARKET","quantity":-5,)"));
    EXPECT_THAT(order.body, ::testing::Not(::testing::HasSubstr("limitPrice")));
}

TEST_F(Operations, ARejectedOrderIsAnHttpErrorWithTheBody) {
    // The simulator answers an unknown symbol with 404.
    auto placed = handle_->place_order(OrderRequest::limit("NOPE", Side::Buy, 1, 1.0));
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().kind(), Error::Kind::Http);
    // The message is the status and URL followed by the platform's JSON body after the colon.
    EXPECT_THAT(placed.error().message(),
                ::testing::StartsWith("HTTP 404 from " + sim_->dxtrade_url() + "/api/orders/single: {"));
}

TEST_F(Operations, CancelCloseSearchAndInstrumentInfo) {
    // A resting order to cancel: the demo book's MSFT buy.
    auto orders = sim_->orders("1000001");
    ASSERT_FALSE(orders.empty());
    const std::string chain = std::to_string(orders.front().chain_id);
    auto cancelled = handle_->cancel_order("1000001", chain);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().to_string();
    LogEntry cancel = only("/api/orders/cancel");
    EXPECT_EQ(cancel.method, "DELETE");
    // Cancel carries its parameters in the query string, in this order.
    EXPECT_EQ(cancel.target, "/api/orders/cancel?accountId=1000001&orderChainId=" + chain);
    EXPECT_EQ(header_names(cancel), API_HEADER_NAMES);  // Content-Type although there is no body
    // With no body there is no Content-Length, so the header list lacks it.
    EXPECT_EQ(cancel.body, "");

    auto positions = sim_->positions("1000001");
    ASSERT_FALSE(positions.empty());
    const std::string code = std::to_string(positions.front().code);
    auto closed = handle_->close_position(code, positions.front().symbol);
    ASSERT_TRUE(closed.ok()) << closed.error().to_string();
    LogEntry close = only("/api/positions/close");
    EXPECT_EQ(close.method, "POST");
    EXPECT_EQ(header_names(close), with_length(API_HEADER_NAMES));
    // The close body nests the account, code and symbol under positionKey; here the requestId is
    // matched only as four digits and a 36-character lowercase hex-and-dash tail.
    EXPECT_THAT(close.body, ::testing::MatchesRegex(R"(\{"positionKey":\{"accountId":"1000001","positionCode":")" +
                                                    code + R"(","symbol":")" + positions.front().symbol +
                                                    R"("\},"requestId":"gwt-uid-[0-9]{4}-[0-9a-f-]{36}"\})"));

    auto found = handle_->search_symbol("AA");
    ASSERT_TRUE(found.ok()) << found.error().to_string();
    ASSERT_FALSE(found->empty());
    // A prefix of "AA" returns AAPL first, with an id filled in.
    EXPECT_EQ(found->front().symbol, "AAPL");
    EXPECT_TRUE(found->front().id.has_value());
    EXPECT_EQ(only("/api/suggest").target, "/api/suggest?text=AA");

    auto info = handle_->get_instrument_info("TSLA");
    ASSERT_TRUE(info.ok()) << info.error().to_string();
    EXPECT_EQ(info->symbol, "TSLA");
    // The target is compared whole, so the symbol and the two extra parameters must arrive in this
    // order with these values.
    EXPECT_EQ(only("/api/instruments/info").target,
              "/api/instruments/info?symbol=TSLA&timezoneOffset=-300&withExDividends=true");

    auto missing = handle_->get_instrument_info("NOPE");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), Error::Kind::Http);
}

TEST_F(Operations, HostileValuesArePercentEncoded) {
    auto found = handle_->search_symbol("A&accountId=X y");
    ASSERT_TRUE(found.ok()) << found.error().to_string();
    LogEntry search = only("/api/suggest");
    // '&' becomes %26, '=' becomes %3D and the space %20, so none of them can start or split a
    // parameter.
    EXPECT_EQ(search.target, "/api/suggest?text=A%26accountId%3DX%20y");
    // The server decodes exactly one parameter, and its value is the original text.
    ASSERT_EQ(search.query.size(), 1u);  // still one parameter
    EXPECT_EQ(search.query_value("text"), "A&accountId=X y");

    auto cancelled = handle_->cancel_order("1000001&orderChainId=1", "2#3");
    // No order matches these values, so the cancel fails, but the request still reaches the
    // simulator.
    EXPECT_FALSE(cancelled.ok());
    LogEntry cancel = only("/api/orders/cancel");
    // Each value decodes back intact: the '&' added no second orderChainId, and the '#' did not
    // cut the target short as a fragment.
    EXPECT_EQ(cancel.query_value("accountId"), "1000001&orderChainId=1");
    EXPECT_EQ(cancel.query_value("orderChainId"), "2#3");
}

TEST_F(Operations, SubscriptionsAndHistoryAlwaysSucceed) {
    // One call makes two PUTs: the instrument subscription and the market-data change.
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL", "MSFT"}).ok());
    LogEntry instruments = only("/api/instruments/subscribeInstrumentSymbols");
    EXPECT_EQ(instruments.method, "PUT");
    EXPECT_EQ(instruments.body, R"({"instruments":["AAPL","MSFT"]})");
    EXPECT_EQ(header_names(instruments), with_length(API_HEADER_NAMES));
    LogEntry marketdata = only("/api/marketdata");
    EXPECT_EQ(marketdata.method, "PUT");
    // Only additions are sent; symbolsToRemove stays an empty array.
    EXPECT_EQ(marketdata.body, R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})");

    // The range goes out as millisecond numbers in the query of a POST with an empty body.
    ASSERT_TRUE(handle_->request_order_history(1700000000000, 1700000100000).ok());
    LogEntry history = only("/api/orders/historyToOrders");
    EXPECT_EQ(history.method, "POST");
    EXPECT_EQ(history.target, "/api/orders/historyToOrders?from=1700000000000&to=1700000100000");
    EXPECT_EQ(history.body, "");

    // Refused (the range is backwards, the symbols unknown): still success.
    EXPECT_TRUE(handle_->request_order_history(2, 1).ok());
    EXPECT_TRUE(handle_->subscribe_quotes({"NOPE"}).ok());
    // With the simulator stopped, nothing answers, yet the two calls below still report success.
    sim_->stop();
    EXPECT_TRUE(handle_->subscribe_quotes({"AAPL"}).ok());
    EXPECT_TRUE(handle_->request_order_history(1, 2).ok());
}

TEST_F(Operations, ShortLocates) {
    ASSERT_TRUE(handle_->request_short_locate("GME", 300).ok());
    LogEntry issue = only("/api/shortlocate/issue");
    EXPECT_EQ(issue.method, "POST");
    // The account comes from the handle, and the symbol and quantity go in the query, in this
    // order.
    EXPECT_EQ(issue.target, "/api/shortlocate/issue?accountId=1000001&symbol=GME&quantity=300");
    EXPECT_EQ(issue.body, "");
    // Unlike the DELETE cancel, this POST with an empty body still sends Content-Length.
    EXPECT_EQ(header_names(issue), with_length(API_HEADER_NAMES));

    std::string locate_id;
    sim_->with_market([&](sim::Market& market) {
        auto locates = market.locates("1000001");
        // The last locate in the simulator's market for the account is the one just issued.
        if (!locates.empty()) locate_id = std::to_string(locates.back()->id);
    });
    ASSERT_FALSE(locate_id.empty());
    Status declined = handle_->decline_short_locate(locate_id);
    EXPECT_TRUE(declined.ok()) << declined.error().to_string();
    EXPECT_EQ(only("/api/shortlocate/decline").target, "/api/shortlocate/decline?accountId=1000001&locateId=" + locate_id);

    // No locate has id 999999, so the simulator answers 404.
    Status accepted = handle_->accept_short_locate("999999");
    ASSERT_FALSE(accepted.ok());
    EXPECT_EQ(accepted.error().kind(), Error::Kind::Http);
    // The message is prefixed with the operation, and its URL sends the id as shortLocateOrderId.
    EXPECT_THAT(accepted.error().message(),
                ::testing::StartsWith("Short locate accept failed: HTTP 404 from " + sim_->dxtrade_url() +
                                      "/api/shortlocate/accept?accountId=1000001&shortLocateOrderId=999999: "));

    // A handle without an account sends an empty one.
    auto no_account = logged_in_handle(*sim_, options_for(), std::nullopt);
    ASSERT_TRUE(no_account);
    Status refused = no_account->request_short_locate("GME", 1);
    ASSERT_FALSE(refused.ok());
    // An empty account makes the simulator answer 403.
    EXPECT_THAT(refused.error().message(), ::testing::StartsWith("Short locate issue failed: HTTP 403 from "));
    // The log now holds two issue requests, so `requests(...).back()` picks the latest rather than
    // calling `only`.
    EXPECT_EQ(requests(*sim_, "/api/shortlocate/issue").back().target,
              "/api/shortlocate/issue?accountId=&symbol=GME&quantity=1");
}

TEST_F(Operations, SwitchAccountChangesTheAccountOnlyWhenThePlatformAgrees) {
    ASSERT_TRUE(handle_->switch_account("1000002").ok());
    EXPECT_EQ(handle_->account_id(), "1000002");
    LogEntry change = only("/api/accounts/switch");
    EXPECT_EQ(change.method, "POST");
    EXPECT_EQ(change.target, "/api/accounts/switch?accountId=1000002");
    // This header list is API_HEADER_NAMES without X-Atmosphere-tracking-id, followed by
    // Content-Length.
    EXPECT_EQ(header_names(change),
              with_length({"Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                           "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
                           "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie"}));
    // The switch's cookie is in the jar: the next request carries it.
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL"}).ok());
    // The simulator's DXT_ACCOUNT cookie from the switch rides on the next request.
    EXPECT_THAT(*only("/api/marketdata").header("Cookie"), ::testing::HasSubstr("DXT_ACCOUNT=1000002"));
    // Orders now go to the new account.
    auto placed = handle_->place_order(OrderRequest::limit("AAPL", Side::Buy, 1, 1.0));
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    // The order body's first key holds the switched account.
    EXPECT_THAT(only("/api/orders/single").body, ::testing::StartsWith(R"({"accountId":"1000002",)"));

    // Refused: an Http error, and the account stays.
    auto faults = sim_->faults();
    // The simulator now answers the switch with 403.
    faults.refuse_switch = true;
    sim_->set_faults(faults);
    ::testing::internal::CaptureStderr();
    Status refused = handle_->switch_account("2000001");
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Http);
    EXPECT_THAT(refused.error().message(),
                ::testing::StartsWith("HTTP 403 from " + sim_->dxtrade_url() + "/api/accounts/switch?accountId=2000001: {"));
    // A refusal leaves the handle's account at the previous value.
    EXPECT_EQ(handle_->account_id(), "1000002");
    EXPECT_THAT(log, ::testing::HasSubstr("[auth] switch_account got 403 for account 2000001: {"));

    // A transport failure: an error, the account stays.
    sim_->stop();
    // With nothing listening, the transport failure is also reported as kind Http, and the account
    // stays as it was.
    Status unreachable = handle_->switch_account("1000001");
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().kind(), Error::Kind::Http);
    EXPECT_EQ(handle_->account_id(), "1000002");
}

TEST_F(Operations, NoSecretInAnyDiagnosticOrErrorText) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> texts;
    // Generic so it accepts both Status and value-carrying results; only failures add their text.
    auto keep = [&](const auto& result) {
        if (!result.ok()) texts.push_back(result.error().to_string());
    };
    keep(handle_->place_order(OrderRequest::limit("AAPL", Side::Buy, 1, 1.0)));
    keep(handle_->place_order(OrderRequest::limit("NOPE", Side::Buy, 1, 1.0)));
    keep(handle_->cancel_order("1000001", "1"));
    keep(handle_->switch_account("nobody"));
    keep(handle_->request_short_locate("GME", 1));
    keep(handle_->subscribe_quotes({"AAPL"}));
    // Stopping the simulator turns the search into a transport failure, adding one more error
    // text.
    sim_->stop();
    keep(handle_->search_symbol("AAPL"));
    std::string log = ::testing::internal::GetCapturedStderr();
    // At least one failure is needed, or the checks on the texts would prove nothing.
    EXPECT_FALSE(texts.empty());
    // Reads the cookie as the second member of the last auth header, so Cookie has to come last
    // there.
    const std::string cookie = handle_->auth_headers().back().second;
    ASSERT_THAT(cookie, ::testing::HasSubstr("DXT_SESSION="));
    std::vector<std::string> secrets = {USER, PASSWORD, cookie};
    // Every cookie value on its own, too.
    for (std::size_t at = 0; at < cookie.size();) {
        // Splits "name=value; name=value" and keeps each value of six characters or more: for
        // "DXT_SESSION=abcdef; X=1", the first segment has eq 11 and end 18, and 18-11=7>6 keeps
        // "abcdef"; "X=1" gives 2 and is skipped, since a one-character value would match almost
        // any text.
        std::size_t eq = cookie.find('=', at);
        std::size_t end = cookie.find(';', at);
        if (end == std::string::npos) end = cookie.size();
        if (eq != std::string::npos && eq < end && end - eq > 6) secrets.push_back(cookie.substr(eq + 1, end - eq - 1));
        // Skips the "; " separator; past the last segment `at` runs beyond the size and the loop
        // ends.
        at = end + 2;
    }
    for (const std::string& secret : secrets) {
        // Streams the secret so a failure shows which value was found.
        EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr(secret))) << secret;
        for (const std::string& text : texts) EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(secret)));
    }
}

}  // namespace
}  // namespace quorvane::dxtrade::live
