// Faults injected into the DXtrade platform at run time, through the
// control commands, seen from outside: the push channel dropped with orders
// ending meanwhile (then only the order history tells), a silent push
// channel, refused logins (401, 403, 429 and 503 with Retry-After), the next
// order never answered, an undecodable push message, a slow platform; and
// the commands' own answers: counts, help, usage.
#include <regex>

#include "sim/line_client.h"
#include "sim/sim_fixture.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A limit buy of 10 AAPL at 150, request id gwt-uid-2001-t. The first test waits for it to be
// WORKING.
const std::string LIMIT_BUY_AAPL_150 =
    R"({"accountId":"1000001","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
    R"("limitPrice":150.0,"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"gwt-uid-2001-t","timeInForce":"DAY"})";
// A market buy of 5 AAPL, request id gwt-uid-2002-t. Each test starts its own server, so the same
// id can be reused.
const std::string MARKET_BUY_AAPL =
    R"({"accountId":"1000001","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
    R"("orderSide":"BUY","orderType":"MARKET","quantity":5,"requestId":"gwt-uid-2002-t","timeInForce":"DAY"})";

class Faults : public SimSession {
protected:
    // The orders of the last ORDERS message read so far.
    static json last_orders(const Push& p) {
        // p.last yields null when no ORDERS message has arrived, and an empty array stands in for
        // it.
        const json* orders = p.last("ORDERS");
        return orders ? orders->at("body") : json::array();
    }

    static std::optional<json> order_with(const json& orders, const std::string& client_order_id) {
        // The first order with that clientOrderId is returned. An order without the field counts
        // as "".
        for (const json& o : orders)
            if (o.value("clientOrderId", "") == client_order_id) return o;
        return std::nullopt;
    }

    // A fresh push channel of the same login, past its first burst.
    void reopen(Push& p) {
        // The same cookie means the same login. SHORT_LOCATE_DESTINATIONS is taken as the end of
        // the channel's first burst.
        ASSERT_EQ(p.open(sim->dxtrade_url(), http->cookie_header()), "");
        ASSERT_TRUE(p.read_type("SHORT_LOCATE_DESTINATIONS"));
    }

    // The order POST on a connection of its own, given up after `wait`.
    HttpAnswer post_order_apart(const std::string& body, std::chrono::milliseconds wait) {
        // The POST gets a connection of its own, so a request that goes unanswered does not hold
        // up the fixture's kept-alive client. The headers copy its CSRF token, tracking id and
        // cookie.
        TestHttpClient apart(sim->dxtrade_url());
        Fields headers = api_headers(login.csrf, push.tracking_id());
        headers.emplace_back("Cookie", http->cookie_header());
        return apart.request("POST", "/api/orders/single", headers, body, wait);
    }
};

// The channel closes, then the newest working order fills and the next is
// cancelled. A new channel's pushed order lists leave both out; the order
// history has them, with the request id each was sent with.
TEST_F(Faults, APushChannelDroppedWhileOrdersEndOnlyTheHistoryTells) {
    start();
    ASSERT_EQ(api("POST", "/api/orders/single", LIMIT_BUY_AAPL_150).status, 200);
    ASSERT_TRUE(push.read_until([&] {
        const auto o = order_with(last_orders(push), "gwt-uid-2001-t");
        return o && (*o)["status"] == "WORKING";
    }));

    // fill=1 fills the newest working order, the 2001 limit buy, and cancel=1 cancels the next
    // one, the demo's resting order.
    EXPECT_EQ(sim->control("push-drop fill=1 cancel=1"), "ok: 1 push channels closed, 1 working orders filled, 1 cancelled");
    // Reading goes on until WAIT or until the channel closes, and either outcome is accepted. The
    // next line checks the close itself.
    EXPECT_TRUE(push.read_until([] { return false; }, WAIT) || push.client.closed());
    EXPECT_TRUE(push.client.closed());
    const auto orders = sim->orders("1000001");
    // The account has two orders: the demo's resting order and the limit buy.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].status, OrderStatus::Cancelled);  // the demo's resting order, older
    EXPECT_EQ(orders[1].status, OrderStatus::Filled);

    Push again;
    reopen(again);
    // The new channel's first ORDERS list is empty, because orders that ended while no channel was
    // open are left out.
    EXPECT_EQ(last_orders(again), json::array());
    // The history window runs from 0 to the sim's AAPL quote time plus one day (86400000 ms).
    const std::string history = "/api/orders/historyToOrders?from=0&to=" + std::to_string(sim->quote("AAPL")->time_ms + 86400000);
    ASSERT_EQ(http->request("POST", history, api_headers(login.csrf, again.tracking_id())).status, 200);
    // The history answer arrives on the push channel as an ORDERS message holding both orders.
    ASSERT_TRUE(again.read_until([&] { return last_orders(again).size() == 2; }));
    const json listed = last_orders(again);
    const auto filled = order_with(listed, "gwt-uid-2001-t");
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ((*filled)["status"], "FILLED");
    EXPECT_EQ((*filled)["filledQuantity"], 10.0);
    const auto cancelled = order_with(listed, "demo-resting-1");
    ASSERT_TRUE(cancelled.has_value());
    // The JSON spells this status "CANCELED", while the in-process enum is OrderStatus::Cancelled.
    EXPECT_EQ((*cancelled)["status"], "CANCELED");
    // A later change of another order pushes the list again: still without them.
    ASSERT_EQ(http->request("POST", "/api/orders/single", api_headers(login.csrf, again.tracking_id()), MARKET_BUY_AAPL).status,
              200);
    ASSERT_TRUE(again.read_until([&] { return order_with(last_orders(again), "gwt-uid-2002-t").has_value(); }));
    EXPECT_FALSE(order_with(last_orders(again), "gwt-uid-2001-t").has_value());
}

TEST_F(Faults, APushChannelGoesSilentAndStaysOpen) {
    start();
    ASSERT_EQ(api("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})").status, 200);
    ASSERT_TRUE(push.read_type("SUMMARY"));
    EXPECT_EQ(sim->control("push-silent"), "ok: 1 push channels silent");
    // Silencing a channel writes one push_silent entry to the log.
    EXPECT_EQ(sim->log().entries("push_silent").size(), 1u);
    const std::size_t quotes = push.count("QUOTE");
    // A price change would normally push a quote, but none arrives within 300 ms.
    ASSERT_TRUE(sim->set_price("AAPL", 190.10, 190.12));
    EXPECT_FALSE(push.read_until([&] { return push.count("QUOTE") > quotes; }, 300ms));
    EXPECT_FALSE(push.client.closed());
    // A second silence finds nobody left to silence.
    EXPECT_EQ(sim->control("push-silent"), "ok: 0 push channels silent");
}

// The login POST answers the status; the login page is served as usual.
TEST_F(Faults, RefusedLoginsByStatusWithRetryAfter) {
    start();
    struct Case {
        const char* command;
        const char* answer;
        int status;
        const char* code;
        std::optional<std::string> retry_after;
    } cases[] = {
        {"login-refuse 401", "ok: the login answers 401", 401, "UNAUTHORIZED", std::nullopt},
        {"login-refuse 403", "ok: the login answers 403", 403, "FORBIDDEN", std::nullopt},
        {"login-refuse 429 30", "ok: the login answers 429 with Retry-After 30", 429, "TOO_MANY_REQUESTS", "30"},
        {"login-refuse 503 5", "ok: the login answers 503 with Retry-After 5", 503, "SERVICE_UNAVAILABLE", "5"},
    };
    // Counts are taken before the cases, so the checks below look only at the differences.
    const SimCounts before = sim->counts();
    for (const Case& c : cases) {
        EXPECT_EQ(sim->control(c.command), c.answer);
        // Each case uses a new client, so no cookie or token carries over from the case before.
        TestHttpClient browser(sim->dxtrade_url());
        const WebLogin refused = log_in(browser);
        EXPECT_EQ(refused.page.status, 200) << c.command;
        EXPECT_FALSE(refused.csrf.empty()) << c.command;
        EXPECT_EQ(refused.answer.status, c.status) << c.command;
        EXPECT_EQ(json::parse(refused.answer.body)["errorCode"], c.code) << c.command;
        EXPECT_EQ(refused.answer.header("Retry-After"), c.retry_after) << c.command;
        // A refused login sets no DXT_SESSION cookie.
        EXPECT_EQ(browser.cookies().count("DXT_SESSION"), 0u) << c.command;
    }
    EXPECT_EQ(sim->control("login-refuse off"), "ok: logins work again");
    TestHttpClient browser(sim->dxtrade_url());
    EXPECT_EQ(json::parse(log_in(browser).answer.body)["loginInfoTO"]["successful"], true);
    const SimCounts after = sim->counts();
    // Five logins in all: four refused and one that worked, so logins counts the refused ones too.
    EXPECT_EQ(after.logins - before.logins, 5u);
    EXPECT_EQ(after.logins_refused - before.logins_refused, 4u);
}

TEST_F(Faults, TheNextOrderIsNeverAnsweredPlacedOrNot) {
    start();
    const std::size_t orders_before = sim->orders("1000001").size();

    EXPECT_EQ(sim->control("order-unanswered"), "ok: the next order goes unanswered and is not placed");
    // Status 0 means no answer came within 500 ms. The order is not placed either.
    EXPECT_EQ(post_order_apart(MARKET_BUY_AAPL, 500ms).status, 0);  // no answer came
    EXPECT_EQ(sim->orders("1000001").size(), orders_before);
    // One no_answer entry is written to the log.
    EXPECT_EQ(sim->log().entries("no_answer").size(), 1u);

    // Placed: the answer is what gets lost; the order is made and pushed.
    EXPECT_EQ(sim->control("order-unanswered placed"), "ok: the next order goes unanswered and is placed");
    EXPECT_EQ(post_order_apart(MARKET_BUY_AAPL, 500ms).status, 0);
    ASSERT_EQ(sim->orders("1000001").size(), orders_before + 1);
    // back() is the newest order, the one whose answer was lost.
    EXPECT_EQ(sim->orders("1000001").back().client_order_id, "gwt-uid-2002-t");
    EXPECT_TRUE(push.read_until([&] {
        const auto o = order_with(last_orders(push), "gwt-uid-2002-t");
        return o && (*o)["status"] == "FILLED";
    }));

    // The one after is answered.
    EXPECT_EQ(api("POST", "/api/orders/single", MARKET_BUY_AAPL).status, 200);
    // The fault applies to one order only, so this order is answered and placed.
    EXPECT_EQ(sim->orders("1000001").size(), orders_before + 2);
}

TEST_F(Faults, GarbleSendsOneUndecodableMessage) {
    start();
    // The answer counts one push channel and no TWS clients, since this session has none.
    EXPECT_EQ(sim->control("garble"), "ok: 1 push channels and 0 TWS clients sent a garbled message");
    // The garbled message is a JSON text cut off partway, delivered as one whole push message.
    const std::string cut = R"({"type":"ORDERS","body":[{"orderId":)";
    ASSERT_TRUE(push.read_until([&] { return !push.messages.empty() && push.messages.back() == cut; }));
    // The framing is intact, so the reader reports no errors and later messages still decode.
    EXPECT_EQ(push.reader.errors, 0);  // framed correctly: the stream stays in step
    ASSERT_EQ(api("POST", "/api/orders/single", MARKET_BUY_AAPL).status, 200);
    EXPECT_TRUE(push.read_until([&] { return order_with(last_orders(push), "gwt-uid-2002-t").has_value(); }));
}

TEST_F(Faults, ASlowPlatformDelaysEveryAnswer) {
    start();
    EXPECT_EQ(sim->control("slow 400"), "ok: HTTP answers and TWS messages wait 400 ms");
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(http->request("GET", "/").status, 200);
    // The answer takes at least the 400 ms set by slow.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);
    EXPECT_EQ(sim->faults().delay, 400ms);
    // One slow command sets the delay for both the HTTP side and the TWS side.
    EXPECT_EQ(sim->tws_faults().delay, 400ms);
    EXPECT_EQ(sim->control("slow 0"), "ok: no delay");
    EXPECT_EQ(sim->faults().delay, 0ms);
}

TEST_F(Faults, CountsOverTheControlListener) {
    SimOptions options = quiet_options();
    options.control = true;
    start(options);
    ASSERT_EQ(api("POST", "/api/orders/single", MARKET_BUY_AAPL).status, 200);
    const SimCounts n = sim->counts();
    EXPECT_EQ(n.push_channels, 1u);
    EXPECT_EQ(n.logins, 1u);
    EXPECT_EQ(n.logins_refused, 0u);
    EXPECT_EQ(n.dxtrade_orders, 1u);
    // The order POST and the login share one kept-alive connection, and the push channel has its
    // own.
    EXPECT_EQ(n.dxtrade_connections, 2u);  // the kept-alive HTTP connection and the push channel's
    EXPECT_EQ(n.tws_connections, 0u);
    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    control.send("counts\n");
    // The counts reply is key=value pairs separated by spaces, matching the SimCounts read
    // in-process.
    EXPECT_EQ(control.read_line(),
              "ok: dxtrade_connections=2 push_channels=1 logins=1 logins_refused=0 dxtrade_orders=1 tws_connections=0 "
              "tws_sessions=0 tws_client_id_refusals=0 tws_orders=0");
    control.send("help\n");
    const auto help = control.read_line().value_or("");
    for (const char* command : {"push-drop", "push-silent", "tws-restart", "tws-link", "farm", "slow", "order-unanswered",
                                "garble", "accept-drop", "hold-client-id", "max-tickers", "login-refuse", "counts"})
        EXPECT_NE(help.find(command), std::string::npos) << command;
    // Queries are not faults: the log has none.
    EXPECT_TRUE(sim->log().entries("fault").empty());
}

TEST(ControlCommands, LinesThatAreNoCommandChangeNothing) {
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    struct Refused {
        const char* line;
        const char* answer;
    } cases[] = {
        {"push-drop fill=x", "error: Usage: push-drop [fill=K] [cancel=M]"},
        {"push-drop fill=1 fill=2", "error: Usage: push-drop [fill=K] [cancel=M]"},
        {"push-drop forget", "error: Usage: push-drop [fill=K] [cancel=M]"},
        {"push-silent now", "error: Usage: push-silent"},
        {"tws-restart", "error: Usage: tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]"},
        {"tws-restart -1", "error: Usage: tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]"},
        {"tws-restart 5 fill=1.5", "error: Usage: tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]"},
        {"tws-link up", "error: Usage: tws-link down | tws-link up lost|kept"},
        {"tws-link sideways", "error: Usage: tws-link down | tws-link up lost|kept"},
        {"farm broken", "error: Usage: farm down|up [FARM]"},
        {"slow", "error: Usage: slow MS (0: no delay)"},
        {"slow fast", "error: Usage: slow MS (0: no delay)"},
        {"order-unanswered twice", "error: Usage: order-unanswered [placed]"},
        {"garble twice", "error: Usage: garble"},
        {"accept-drop", "error: Usage: accept-drop SECONDS (0: no more)"},
        {"hold-client-id -3", "error: Usage: hold-client-id SECONDS (0: free at once)"},
        {"max-tickers 1.5", "error: Usage: max-tickers N"},
        {"login-refuse 200", "error: Usage: login-refuse STATUS [RETRY_AFTER_SECONDS] (STATUS 400..599) | login-refuse off"},
        {"login-refuse 429 soon", "error: Usage: login-refuse STATUS [RETRY_AFTER_SECONDS] (STATUS 400..599) | login-refuse off"},
        {"counts all", "error: Usage: counts"},
    };
    // Each refused line must get its usage answer.
    for (const Refused& c : cases) EXPECT_EQ(sim.control(c.line), c.answer) << c.line;
    // After all the refused lines nothing has changed: no delay, no login status, the TWS still
    // accepts connections and no fault is logged.
    EXPECT_EQ(sim.faults().delay, 0ms);
    EXPECT_EQ(sim.faults().login_status, 0);
    EXPECT_TRUE(sim.tws_accepting());
    EXPECT_TRUE(sim.log().entries("fault").empty());
}

}  // namespace
}  // namespace quorvane::sim::test
