// The whole connect against the simulator: the single-account path with the
// stream and trading after it, the switch path with its second channel, a
// refused switch, the live-account guard, a channel the server closes (the
// REST settings fallback), and HTTPS/WSS with batched frames and gzip.
// Each full connect costs several seconds by design (handshake window,
// post-switch pause and drain, settings pause), so each test makes one and
// checks many things behind it.
#include <nlohmann/json.hpp>

#include "dxtrade/push_channel.h"
#include "dxtrade_live/live_fixture.h"
#include "quorvane_sim/market/catalog.h"

namespace quorvane::dxtrade::live {
namespace {

using Clock = std::chrono::steady_clock;

struct Connected {
    Result<BrokerSession> session{Error::config("not connected")};
    std::string log;  // standard error during the connect
    std::chrono::milliseconds took{0};
};

Connected connect_to(const Config& config, const ConnectOptions& options, const CredentialStore& login = credentials()) {
    Connected out;
    ::testing::internal::CaptureStderr();
    auto start = Clock::now();
    out.session = connect(config, login, options);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    out.log = ::testing::internal::GetCapturedStderr();
    return out;
}

DxTradeHandle& dx(BrokerSession& session) { return static_cast<DxTradeHandle&>(*session.handle); }

std::vector<std::string> symbols(const std::vector<Position>& positions) {
    std::vector<std::string> out;
    for (const Position& p : positions) out.push_back(p.symbol.value_or("?"));
    return out;
}

// What the demo book gives the first paper account, however it was framed.
void expect_demo_state(const AppState& state) {
    EXPECT_EQ(state.status, "Connected");
    EXPECT_EQ(state.accounts.size(), 3u);
    EXPECT_EQ(state.current_account_id(), "1000001");
    EXPECT_THAT(symbols(state.positions), ::testing::UnorderedElementsAre("AAPL", "TSLA"));
    ASSERT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.orders[0].instrument, "MSFT");
    EXPECT_EQ(state.instruments.size(), quorvane::sim::standard_symbols().size());
    EXPECT_THAT(state.short_locate_destinations, ::testing::ElementsAre("GSCO", "MSCO"));
    EXPECT_EQ(state.metrics_cache.size(), 3u);
    ASSERT_TRUE(state.metrics.has_value());
    EXPECT_EQ(state.default_routes.count("1000001"), 1u);
}

void expect_no_secret(const std::string& text, const BrokerSession* session) {
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(USER)));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(PASSWORD)));
    if (!session) return;
    // Every cookie value of the session.
    std::string cookie = static_cast<DxTradeHandle&>(*session->handle).auth_headers().back().second;
    for (std::size_t at = 0; at < cookie.size();) {
        std::size_t eq = cookie.find('=', at);
        std::size_t end = std::min(cookie.find(';', at), cookie.size());
        if (eq < end && end - eq > 8) {
            EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(cookie.substr(eq + 1, end - eq - 1))));
        }
        at = end + 2;
    }
}

TEST(FullConnect, SingleAccountPathThenStreamTradeAndRefresh) {
    SimOptions options = quiet_options();
    options.faults.garbage_frames = true;  // junk and cut copies between the messages
    SimServer sim(options);
    ASSERT_TRUE(sim.start());

    Connected c = connect_to(config_for(sim.dxtrade_url() + "/"), options_for());
    ASSERT_TRUE(c.session.ok()) << c.session.error().to_string() << "\n" << c.log;
    BrokerSession& session = *c.session;
    std::cerr << "single-account connect took " << c.took.count() << " ms\n";
    expect_demo_state(session.state);

    // The requests, in order, with the browser's headers.
    auto all = sim.log().entries("request");
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].method + " " + all[0].target, "GET /");
    EXPECT_EQ(header_names(all[0]),
              (std::vector<std::string>{"Host", "User-Agent", "Accept", "Accept-Language", "Accept-Encoding",
                                        "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
                                        "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User",
                                        "Upgrade-Insecure-Requests"}));
    EXPECT_EQ(all[0].header("User-Agent"),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");
    EXPECT_EQ(all[1].method + " " + all[1].target, "POST /api/auth/login");
    EXPECT_EQ(header_names(all[1]),
              (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "Accept", "Accept-Language",
                                        "Accept-Encoding", "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                                        "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                        "Origin", "Referer", "Cookie", "Content-Length"}));
    EXPECT_EQ(all[1].header("Origin"), sim.dxtrade_url());  // the trailing "/" of the configuration is gone
    EXPECT_EQ(all[1].header("Referer"), sim.dxtrade_url() + "/");
    EXPECT_EQ(all[1].body, R"({"password":"********","username":")" + USER + "\"}");
    EXPECT_EQ(all[0].connection, all[1].connection);  // the connection was kept

    EXPECT_EQ(all[2].path, "/client/connector");
    EXPECT_EQ(header_names(all[2]), (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                              "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
    EXPECT_EQ(all[2].header("Host"), sim.dxtrade_url().substr(7));
    EXPECT_EQ(all[2].header("Origin"), sim.dxtrade_url());
    EXPECT_THAT(*all[2].header("Cookie"), ::testing::HasSubstr("DXT_SESSION="));

    // No configured account: the switch goes to the current one, on the same channel.
    EXPECT_EQ(all[3].target, "/api/accounts/switch?accountId=1000001");
    EXPECT_EQ(requests(sim, "/client/connector").size(), 1u);
    EXPECT_THAT(c.log, ::testing::HasSubstr(
                           "[connect] Account switch: target=1000001, current=Some(\"1000001\"), needs_new_ws=false\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] Final short locate: 2 destinations, 0 requests\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr(
                           "[connect] default_stock_route=Some(\"SMART\") user_has_stock_route=false\n"));

    // The route goes out on the push channel; the handle keeps the found one.
    auto written = sim.log().entries("push_in");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text,
              R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_1000001 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
    EXPECT_TRUE(requests(sim, "/api/userSettings").empty());
    EXPECT_EQ(dx(session).default_stock_route(), "SMART");
    EXPECT_EQ(dx(session).account_id(), "1000001");
    EXPECT_EQ(dx(session).tracking_id(), sim.log().entries("push_open").at(0).text);
    EXPECT_EQ(dx(session).broker_name(), "dxtrade");
    expect_no_secret(c.log, &session);

    // The stream: the platform's answer to the settings write comes first.
    auto started = std::move(*session.streamer).start();
    ASSERT_TRUE(started.ok()) << started.error().to_string();
    started->thread.detach();
    Receiver<BrokerEvent>& events = started->events;
    EXPECT_TRUE(receive_until(events, [](const BrokerEvent& e) {
        auto* settings = std::get_if<UserSettingsUpdated>(&e);
        return settings && settings->settings.count("DEFAULT_ORDER_ROUTE_1000001 STOCK");
    }));

    // Quotes of a subscribed symbol arrive as events.
    ASSERT_TRUE(session.handle->subscribe_quotes({"AAPL"}).ok());
    ASSERT_TRUE(sim.set_price("AAPL", 190.00, 190.02).ok());
    EXPECT_TRUE(receive_until(events, [](const BrokerEvent& e) {
        auto* quote = std::get_if<QuoteUpdated>(&e);
        return quote && quote->quote.symbol == "AAPL" && quote->quote.ask == 190.02;
    }));

    // A marketable buy fills: the new order list and position list are pushed...
    auto placed = session.handle->place_order(OrderRequest::limit("AAPL", Side::Buy, 25, 190.02));
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    EXPECT_THAT(requests(sim, "/api/orders/single").at(0).body,
                ::testing::HasSubstr(R"("additionalParameters":{"DXBRO_ROUTING":"SMART"})"));
    EXPECT_TRUE(receive_until(events, [](const BrokerEvent& e) {
        auto* positions = std::get_if<PositionsUpdated>(&e);
        if (!positions) return false;
        for (const Position& p : positions->positions) {
            if (p.symbol == "AAPL" && p.quantity == 125) return true;
        }
        return false;
    }));
    // ...and a refresh answers with them instead of an empty list.
    auto refreshed = session.handle->get_positions();
    ASSERT_TRUE(refreshed.ok());
    EXPECT_THAT(symbols(*refreshed), ::testing::UnorderedElementsAre("AAPL", "TSLA"));
    auto orders = session.handle->get_orders();
    ASSERT_TRUE(orders.ok());
    EXPECT_EQ(orders->size(), 2u);

    // The server closes the channel: the stream says so last, the channel closes.
    sim.close_push_channels();
    EXPECT_TRUE(receive_until(events, [](const BrokerEvent& e) {
        auto* lost = std::get_if<StreamLost>(&e);
        return lost && lost->reason == "push channel closed by the platform";
    }));
    EXPECT_FALSE(receive_until(events, [](const BrokerEvent&) { return false; }));
    BrokerEvent event;
    EXPECT_EQ(events.try_recv(event), RecvStatus::Closed);
}

TEST(FullConnect, SwitchPathOpensASecondChannelAndCarriesTheLocatesOver) {
    SimOptions options = quiet_options();
    options.faults.split_frames = true;  // every frame cut into pieces
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    // A locate on the first account: the first channel delivers it, the second (other account) does not.
    sim.with_market([](sim::Market& market) { ASSERT_TRUE(market.request_locate("1000001", "GME", 500).status); });

    Connected c = connect_to(config_for(sim.dxtrade_url(), std::string("1000002")), options_for());
    ASSERT_TRUE(c.session.ok()) << c.session.error().to_string() << "\n" << c.log;
    BrokerSession& session = *c.session;
    std::cerr << "switching connect took " << c.took.count() << " ms\n";

    EXPECT_THAT(c.log, ::testing::HasSubstr(
                           "[connect] Account switch: target=1000002, current=Some(\"1000001\"), needs_new_ws=true\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] Pre-drain short locate: 2 destinations, 1 requests\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] Saved 2 destinations and 1 locates before new WS\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] New WS handshake: 2 destinations, 0 requests\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] Merging 1 saved short locate requests from pre-switch WS\n"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] Final short locate: 2 destinations, 1 requests\n"));

    // Two channels; the first was closed by us before the second opened.
    auto upgrades = requests(sim, "/client/connector");
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_THAT(*upgrades[1].header("Cookie"), ::testing::HasSubstr("DXT_ACCOUNT=1000002"));
    auto opened = sim.log().entries("push_open");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(wait_for_entry(sim, [&](const LogEntry& e) {
        return e.kind == "push_close" && e.connection == opened[0].connection;
    }));

    // The state is the second channel's, plus the carried locate.
    const AppState& state = session.state;
    EXPECT_EQ(state.current_account_id(), "1000002");
    EXPECT_TRUE(state.positions.empty());
    EXPECT_EQ(state.instruments.size(), quorvane::sim::standard_symbols().size());
    ASSERT_EQ(state.short_locates.size(), 1u);
    EXPECT_EQ(state.short_locates[0].symbol, "GME");

    // 1000002 has no default route: "SMART" is written and becomes the handle's.
    auto written = sim.log().entries("push_in");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].connection, opened[1].connection);
    EXPECT_THAT(written[0].text, ::testing::HasSubstr(R"({"DEFAULT_ORDER_ROUTE_1000002 STOCK":"SMART"})"));
    EXPECT_EQ(dx(session).default_stock_route(), "SMART");
    EXPECT_EQ(dx(session).account_id(), "1000002");
    EXPECT_EQ(dx(session).tracking_id(), opened[1].text);
    expect_no_secret(c.log, &session);

    // Once the receiver is gone, the stream thread ends at its next event.
    auto started = std::move(*session.streamer).start();
    ASSERT_TRUE(started.ok());
    { auto gone = std::move(started->events); }
    sim.push_message("QUOTE", R"([{"symbol":"AAPL","bid":1.0}])");
    EXPECT_TRUE(wait_for_entry(sim, [&](const LogEntry& e) {
        return e.kind == "push_close" && e.connection == opened[1].connection;
    }));
    started->thread.join();
}

TEST(FullConnect, ASwitchRefusedAtConnectFailsTheConnect) {
    // The platform keeps the session on the first account: orders must not
    // go to the configured one behind its back.
    SimOptions options = quiet_options();
    options.faults.refuse_switch = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());

    Connected c = connect_to(config_for(sim.dxtrade_url(), std::string("1000002")), options_for());
    ASSERT_FALSE(c.session.ok());
    EXPECT_EQ(c.session.error().kind(), Error::Kind::Config);
    EXPECT_THAT(c.session.error().to_string(),
                ::testing::StartsWith("config error: the platform refused the switch to account 1000002: HTTP 403 from " +
                                      sim.dxtrade_url() + "/api/accounts/switch?accountId=1000002: {"));
    EXPECT_THAT(c.session.error().message(), ::testing::HasSubstr("Account switching is refused"));
    EXPECT_THAT(c.session.error().message(), ::testing::EndsWith(" (the platform is on account 1000001)"));
    EXPECT_THAT(c.log, ::testing::HasSubstr("[auth] switch_account got 403 for account 1000002: {"));
    // The rest of the sequence ran up to the check: the second channel was
    // opened, and nothing of the session stays.
    EXPECT_EQ(requests(sim, "/client/connector").size(), 2u);
    EXPECT_TRUE(requests(sim, "/api/userSettings").empty());
    EXPECT_TRUE(eventually([&] { return sim.push_channel_count() == 0; }));
    expect_no_secret(c.session.error().to_string(), nullptr);
}

TEST(FullConnect, ARefusedSwitchToTheAccountAlreadyCurrentIsNoFault) {
    // The configured account is the one the platform is on: whatever it
    // answers to the switch, orders and screen agree.
    SimOptions options = quiet_options();
    options.faults.refuse_switch = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());

    Connected c = connect_to(config_for(sim.dxtrade_url(), std::string("1000001")), options_for());
    ASSERT_TRUE(c.session.ok()) << c.session.error().to_string() << "\n" << c.log;
    EXPECT_THAT(c.log, ::testing::HasSubstr("[auth] switch_account got 403 for account 1000001: {"));
    EXPECT_EQ(c.session->state.current_account_id(), "1000001");
    EXPECT_EQ(dx(*c.session).account_id(), "1000001");
}

TEST(FullConnect, ALiveAccountIsRefusedUnlessAllowed) {
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    Connected c = connect_to(config_for(sim.dxtrade_url(), std::string("2000001")), options_for());
    ASSERT_FALSE(c.session.ok());
    EXPECT_EQ(c.session.error().to_string(),
              "live account guard: account 2000001 is not a paper account (paperMoney=Some(false)). Set allow_live = "
              "true to trade on live accounts.");
    // Nothing of the session stays: both push channels are gone.
    EXPECT_EQ(requests(sim, "/client/connector").size(), 2u);
    EXPECT_TRUE(eventually([&] { return sim.push_channel_count() == 0; }));
}

TEST(FullConnect, ALiveAccountIsRefusedAlsoWhenThePlatformRefusedTheSwitchToIt) {
    // The platform keeps the session on a paper account: orders would still
    // go to the configured live one, so the guard refuses that too.
    SimOptions options = quiet_options();
    options.faults.refuse_switch = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    Connected refused = connect_to(config_for(sim.dxtrade_url(), std::string("2000001")), options_for());
    ASSERT_FALSE(refused.session.ok());
    EXPECT_EQ(refused.session.error().kind(), Error::Kind::LiveAccountGuard);
    EXPECT_EQ(refused.session.error().message(), "2000001");
    EXPECT_THAT(refused.log, ::testing::HasSubstr("[auth] switch_account got 403 for account 2000001"));
}

TEST(FullConnect, AChannelClosedByTheServerEndsTheStreamAndTheRouteGoesOverRest) {
    SimOptions options = quiet_options();
    options.faults.close_push_after = 10;  // right after the first burst
    SimServer sim(options);
    ASSERT_TRUE(sim.start());

    Connected c = connect_to(config_for(sim.dxtrade_url()), options_for());
    ASSERT_TRUE(c.session.ok()) << c.session.error().to_string() << "\n" << c.log;
    expect_demo_state(c.session->state);
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] WS settings write failed: WebSocket error: "));
    auto puts = requests(sim, "/api/userSettings");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(header_names(puts[0]),
              (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "X-CSRF-Token", "Cookie",
                                        "Content-Length"}));
    EXPECT_EQ(puts[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(puts[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_1000001 STOCK":"SMART"}})");
    EXPECT_THAT(c.log, ::testing::HasSubstr("[connect] userSettings REST response: {}\n"));
    EXPECT_EQ(dx(*c.session).default_stock_route(), "SMART");

    auto started = std::move(*c.session->streamer).start();
    ASSERT_TRUE(started.ok());
    started->thread.join();  // ends at once: the socket is closed
    BrokerEvent event;
    ASSERT_EQ(started->events.try_recv(event), RecvStatus::Value);
    auto* lost = std::get_if<StreamLost>(&event);
    ASSERT_NE(lost, nullptr);
    EXPECT_THAT(lost->reason, ::testing::StartsWith("push channel "));
    EXPECT_EQ(started->events.try_recv(event), RecvStatus::Closed);
}

TEST(FullConnect, HttpsAndWssWithBatchedFramesAndGzip) {
    TlsSim tls;
    SimOptions options = tls.options();
    options.faults.batch_frames = 4;
    options.faults.gzip = true;
    options.faults.non_ascii = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    ASSERT_EQ(sim.dxtrade_url().rfind("https://", 0), 0u);

    Connected c = connect_to(config_for(sim.dxtrade_url()), options_for(tls.certificates.ca_file));
    ASSERT_TRUE(c.session.ok()) << c.session.error().to_string() << "\n" << c.log;
    std::cerr << "TLS connect took " << c.took.count() << " ms\n";
    expect_demo_state(c.session->state);
    // Every answer came compressed (the client asks for gzip): the login
    // and the search below could only be read decoded.
    auto found = c.session->handle->search_symbol("TS");
    ASSERT_TRUE(found.ok()) << found.error().to_string();
    ASSERT_FALSE(found->empty());
    EXPECT_THAT(found->front().description.value_or(""), ::testing::HasSubstr("Soci\xC3\xA9t\xC3\xA9"));
    expect_no_secret(c.log, &*c.session);
}

// ---- Failures that end the connect before the push channel: quick.

TEST(Connect, ARefusedLoginIsALoginErrorQuotingTheAnswer) {
    SimOptions options = quiet_options();
    options.faults.refuse_login = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    Connected c = connect_to(config_for(sim.dxtrade_url()), options_for());
    ASSERT_FALSE(c.session.ok());
    EXPECT_EQ(c.session.error().kind(), Error::Kind::Login);
    EXPECT_THAT(c.session.error().to_string(),
                ::testing::StartsWith("login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"errorCode\": "));
    expect_no_secret(c.session.error().to_string() + c.log, nullptr);
    EXPECT_TRUE(requests(sim, "/client/connector").empty());

    // Wrong credentials read the same way.
    sim.set_faults({});
    Connected wrong = connect_to(config_for(sim.dxtrade_url()), options_for(), credentials(USER, "not-it"));
    ASSERT_FALSE(wrong.session.ok());
    EXPECT_EQ(wrong.session.error().kind(), Error::Kind::Login);
}

TEST(Connect, CredentialErrorsComeBackUnchanged) {
    const MemoryCredentialStore empty;  // loads as the keyring's "no entry"
    Connected c = connect_to(config_for("http://127.0.0.1:1"), options_for(), empty);
    ASSERT_FALSE(c.session.ok());
    EXPECT_EQ(c.session.error().to_string(),
              "config error: Failed to load username from keyring: No matching entry found in secure storage");
}

TEST(Connect, UnreachableOrUntrustedServersAreClearErrors) {
    Connected refused = connect_to(config_for("http://127.0.0.1:1"), options_for());
    ASSERT_FALSE(refused.session.ok());
    EXPECT_THAT(refused.session.error().to_string(),
                ::testing::StartsWith("HTTP error: error sending request for url (http://127.0.0.1:1): "));

    TlsSim tls;
    SimServer sim(tls.options());
    ASSERT_TRUE(sim.start());
    // Without the test CA the certificate is not trusted.
    Connected untrusted = connect_to(config_for(sim.dxtrade_url()), options_for());
    ASSERT_FALSE(untrusted.session.ok());
    EXPECT_EQ(untrusted.session.error().kind(), Error::Kind::Http);
    EXPECT_THAT(untrusted.session.error().message(), ::testing::HasSubstr("certificate"));
    EXPECT_TRUE(requests(sim, "/").empty());


    // The push channel checks the same way: a session logged in with the
    // CA, then a channel opened without it.
    auto handle = logged_in_handle(sim, options_for(tls.certificates.ca_file));
    ASSERT_TRUE(handle);
    std::string cookie = handle->auth_headers().back().second;
    auto channel = open_push_channel(sim.dxtrade_url(), cookie, TlsTrust{});
    ASSERT_FALSE(channel.ok());
    EXPECT_THAT(channel.error().to_string(),
                ::testing::StartsWith("WebSocket error: TLS handshake with 127.0.0.1:" +
                                      std::to_string(sim.dxtrade_port()) + " failed: certificate verify failed"));
    auto trusted = open_push_channel(sim.dxtrade_url(), cookie, TlsTrust{tls.certificates.ca_file, ""});
    EXPECT_TRUE(trusted.ok()) << trusted.error().to_string();
}

TEST(Connect, ARedirectedLoginPageAndGzipAnswers) {
    SimOptions options = quiet_options();
    options.faults.redirect_root = true;
    options.faults.gzip = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    auto handle = logged_in_handle(sim, options_for());
    ASSERT_TRUE(handle);
    auto pages = sim.log().entries("request");
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0].target, "/");
    EXPECT_EQ(pages[1].target, "/web/login");
    EXPECT_EQ(pages[2].target, "/api/auth/login");
    auto found = handle->search_symbol("MS");
    ASSERT_TRUE(found.ok()) << found.error().to_string();
    EXPECT_FALSE(found->empty());
}

}  // namespace
}  // namespace quorvane::dxtrade::live
