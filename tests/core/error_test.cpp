/*
 * Tests that each Error factory renders a fixed display text, and that retry facts attached
 * afterwards (HTTP code, retry-after, origin, broker code) can be read back without changing that
 * text. It also checks that a BrokerHandle subclass overriding only the required methods inherits
 * defaults. Those defaults succeed with empty results for reads and subscriptions but fail the
 * three short-locate calls with an Http-kind error.
 */
#include <gtest/gtest.h>

#include "quorvane/broker.h"
#include "quorvane/error.h"

namespace quorvane {
namespace {

// Each case pairs a factory call with its full to_string output. http_status folds the code, URL
// and body into the HTTP text, and live_account_guard prints its optional paper flag as
// Some(false) or None.
TEST(ErrorTest, DisplayTexts) {
    struct Case {
        Error error;
        std::string text;
    };
    const Case cases[] = {
        {Error::config("Cannot determine home directory"), "config error: Cannot determine home directory"},
        {Error::login("bad password"), "login failed: bad password"},
        {Error::http("timeout"), "HTTP error: timeout"},
        {Error::websocket("closed"), "WebSocket error: closed"},
        {Error::json("eof"), "JSON error: eof"},
        {Error::io("denied"), "IO error: denied"},
        {Error::http_status(401, "https://x.test/api/login", "nope"),
         "HTTP error: HTTP 401 from https://x.test/api/login: nope"},
        {Error::live_account_guard("U123", false),
         "live account guard: account U123 is not a paper account (paperMoney=Some(false)). "
         "Set allow_live = true to trade on live accounts."},
        {Error::live_account_guard("U9", std::nullopt),
         "live account guard: account U9 is not a paper account (paperMoney=None). "
         "Set allow_live = true to trade on live accounts."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(ErrorTest, FactsForTheRetryPolicyKeepTheText) {
    const Error plain = Error::http("busy");
    const Error status = Error::http_status(429, "https://x.test/api/login", "slow down");
    EXPECT_EQ(plain.http_code(), std::nullopt);
    EXPECT_EQ(status.http_code(), 429);
    // with_http takes a status code and an optional retry-after duration. Here 503 and 30s become
    // readable facts while the text stays "HTTP error: busy".
    const Error later = Error::http("busy").with_http(503, std::chrono::seconds(30));
    EXPECT_EQ(later.retry_after(), std::chrono::seconds(30));
    EXPECT_EQ(later.to_string(), "HTTP error: busy");
    const Error refused = Error::login("no").with_http(401).with_origin(Error::Origin::LoginPost);
    EXPECT_EQ(refused.origin(), Error::Origin::LoginPost);
    EXPECT_EQ(refused.to_string(), "login failed: no");
    const Error in_use = Error::config("client id 5 is already in use").with_broker_code(326);
    EXPECT_EQ(in_use.broker_code(), 326);
    // An Error never given with_origin reports Unspecified.
    EXPECT_EQ(plain.origin(), Error::Origin::Unspecified);
}

// A handle that provides only what every connector must.
class MinimalHandle : public BrokerHandle {
public:
    Result<std::string> cancel_order(const std::string&, const std::string&) override { return std::string(); }
    Result<std::string> close_position(const std::string&, const std::string&) override { return std::string(); }
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override {
        return std::vector<SymbolSuggest>{};
    }
    Result<Instrument> get_instrument_info(const std::string&) override { return Instrument{}; }
    Status switch_account(const std::string&) override { return {}; }
    std::string broker_name() const override { return "minimal"; }

private:
    // A private override still takes part in virtual dispatch: a call through BrokerHandle reaches
    // it, because access is checked against the base declaration.
    Result<std::string> submit_order(const OrderRequest&) override { return std::string("ok"); }
};

// Every call here goes to a BrokerHandle default that MinimalHandle does not override. Reads
// return ok with empty results, while each short-locate call returns a failed Status of kind Http.
TEST(BrokerHandleTest, DefaultsNeverTouchTheNetwork) {
    MinimalHandle handle;
    auto positions = handle.get_positions();
    ASSERT_TRUE(positions.ok());
    EXPECT_TRUE(positions->empty());
    ASSERT_TRUE(handle.get_orders().ok());
    EXPECT_TRUE(handle.subscribe_quotes({"AAPL"}).ok());
    EXPECT_TRUE(handle.request_order_history(0, 1).ok());

    // Building the initializer list runs all three short-locate calls before the loop checks any
    // of them.
    for (const Status& status : {handle.request_short_locate("AAPL", 100), handle.accept_short_locate("r1"),
                                 handle.decline_short_locate("r1")}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind(), Error::Kind::Http);
        EXPECT_EQ(status.error().to_string(), "HTTP error: Short locate not supported");
    }
    // disconnect also falls back to the default; the test only requires that it returns.
    handle.disconnect();
}

}  // namespace
}  // namespace quorvane
