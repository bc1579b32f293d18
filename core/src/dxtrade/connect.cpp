/*
 * Turns a configuration into a live DXtrade session in a fixed order: it requires a TLS base URL,
 * builds the HTTP client, loads the credentials, logs in and opens the first push channel. It then
 * settles the session onto the target account, checks the live-account guard and a refused switch,
 * and makes sure a default STOCK route exists. A Channel keeps the push state, its tracking id and
 * its socket together, so settle_account can replace all three with a second handshake. One
 * PushSnapshot is shared by both handshakes, the handle and the streamer. Exceptions are caught at
 * connect and returned as scrubbed Io errors.
 */
#include "dxtrade/connect.h"

#include <fmt/format.h>

#include <thread>

#include "dxtrade/auth.h"
#include "dxtrade/debug_text.h"
#include "dxtrade/handle.h"
#include "dxtrade/login.h"
#include "dxtrade/order_request.h"
#include "dxtrade/push_channel.h"
#include "dxtrade/secrets.h"
#include "dxtrade/streamer.h"
#include "quorvane/debug.h"

// Provides connect_debug(), the switch that debug() checks; always() logs regardless of it.
QV_DEFINE_MODULE_DEBUG(connect_debug)

namespace quorvane::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

void always(const std::string& line) { diagnostic_line(line); }

void debug(const std::string& line) {
    if (connect_debug()) diagnostic_line(line);
}

// The one place connect waits without reading: a cancellation, if the
// program ever wants one, belongs here and in the drains.
void pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Reads the channel into the state for `duration`; a close or read error
// ends it early.
void drain(PushChannel& channel, AppState& state, std::chrono::milliseconds duration, PushSnapshot* snapshot) {
    // The deadline is fixed once, so the whole drain is bounded by `duration` however many frames
    // arrive, and each read waits only up to that same deadline.
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        PushRead read = read_push_before(channel, deadline);
        // Timeouts and binary frames just loop back to the clock check; any kind other than Text,
        // such as a close or read error, ends the drain early.
        if (read.kind == WsReadKind::TimedOut || read.kind == WsReadKind::Binary) continue;
        if (read.kind != WsReadKind::Text) break;
        for (DxTradeMessage& message : read.frame.messages) apply_push_message(state, std::move(message), snapshot);
    }
}

// Kept as one unit, so replacing the channel also replaces the state and tracking id that came
// from it.
struct Channel {
    AppState state;
    std::string tracking_id;
    PushChannel push;
};

// Brings the session onto `target`: the switch request, a pause and a
// drain, and a second channel when the account changes (carrying over the
// short-locate lists the new one does not deliver). Returns the platform's
// answer to the switch.
Result<SwitchAnswer> settle_account(const std::string& target, WebSession& web, Channel& channel,
                                    const TlsTrust& trust, PushSnapshot* snapshot) {
    AppState& state = channel.state;
    const std::optional<std::string> current = state.current_account_id();
    // Having no current account also counts as a change. For example, current "A" with target "B"
    // opens a new channel, while current "B" with target "B" keeps the old one.
    const bool needs_new_ws = !current || *current != target;
    always(fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}", target,
                       debug_form(current), needs_new_ws));
    always(fmt::format("[connect] Pre-drain short locate: {} destinations, {} requests",
                       state.short_locate_destinations.size(), state.short_locates.size()));

    // A refused switch is logged by switch_account; what the platform made
    // of it shows in the push state, which connect checks afterwards.
    auto answer = switch_account(*web.client, web.base_url, web.csrf_token, target, web.jar);
    // Only a transport failure ends here; a refused status carries on to the drain.
    if (!answer.ok()) return answer.take_error();

    // The pause comes first so the platform has time to push its reaction to the switch before the
    // drain reads it.
    pause(SWITCH_PAUSE);
    channel.push.socket->set_read_timeout(DRAIN_READ_TIMEOUT);
    drain(channel.push, state, SWITCH_DRAIN, snapshot);
    // The read timeout is restored so later reads on this channel use the handshake timeout again
    // instead of the short drain timeout.
    channel.push.socket->set_read_timeout(HANDSHAKE_READ_TIMEOUT);
    always(fmt::format("[connect] Post-drain short locate: {} destinations, {} requests",
                       state.short_locate_destinations.size(), state.short_locates.size()));

    if (needs_new_ws) {
        // Copies are taken now because channel.state is replaced wholesale by the second
        // handshake's state below.
        std::vector<std::string> saved_destinations = state.short_locate_destinations;
        std::vector<ShortLocateRequest> saved_locates = state.short_locates;
        always(fmt::format("[connect] Saved {} destinations and {} locates before new WS", saved_destinations.size(),
                           saved_locates.size()));
        // The old socket is closed before the second handshake opens a new one with the jar's
        // current cookies.
        channel.push.socket->close();

        auto second = handshake(web.base_url, web.jar.to_header_string(), trust, snapshot);
        if (!second.ok()) return second.take_error();
        channel.state = std::move(second->burst.state);
        channel.tracking_id = std::move(second->burst.tracking_id);
        channel.push = std::move(second->channel);
        AppState& fresh = channel.state;
        always(fmt::format("[connect] New WS handshake: {} destinations, {} requests",
                           fresh.short_locate_destinations.size(), fresh.short_locates.size()));
        // The saved lists are restored only when the fresh channel delivered none. If it delivered
        // any, its own list is kept as it is, with no item-by-item merge.
        if (!saved_destinations.empty() && fresh.short_locate_destinations.empty()) {
            debug(fmt::format("[connect] Merging {} saved short locate destinations from pre-switch WS",
                              saved_destinations.size()));
            fresh.short_locate_destinations = std::move(saved_destinations);
        }
        if (!saved_locates.empty() && fresh.short_locates.empty()) {
            debug(fmt::format("[connect] Merging {} saved short locate requests from pre-switch WS",
                              saved_locates.size()));
            fresh.short_locates = std::move(saved_locates);
        }
    }
    always(fmt::format("[connect] Final short locate: {} destinations, {} requests",
                       channel.state.short_locate_destinations.size(), channel.state.short_locates.size()));
    // A refused answer is returned as a value; the caller compares the resulting push state with
    // the configured account.
    return answer;
}

// The session must trade on the configured account: a platform that
// stayed on another one (a refused switch) would show one account while
// the handle sends orders to the other. Config, as the configured account
// is what the platform would not take.
std::optional<Error> refused_switch(const std::string& configured, const AppState& state,
                                    const SwitchAnswer& answer) {
    const std::optional<std::string> current = state.current_account_id();
    // Comparing optionals means no current account never equals the configured id, so it also
    // counts as a refusal.
    if (current == configured) return std::nullopt;
    const std::string now_on = current ? fmt::format("the platform is on account {}", *current)
                                       : std::string("the platform names no current account");
    // The HTTP detail is added only for a refused status, with the body passed through scrub. An
    // example result is "the platform refused the switch to account B: the platform is on account
    // A".
    const std::string details =
        answer.refused()
            ? fmt::format("{} ({})", Error::http_status(answer.status, answer.url, scrub(answer.body)).message(), now_on)
            : now_on;
    return Error::config(fmt::format("the platform refused the switch to account {}: {}", configured, details));
}

// Makes sure the target account has a default STOCK route in the user's
// settings: on the push channel, else over REST. Returns the route written,
// if any. Never fails the connect.
std::optional<std::string> settle_stock_route(const std::string& target, WebSession& web, Channel& channel) {
    const AppState& state = channel.state;
    // An existing default_routes STOCK entry for the account is written back as it is; otherwise
    // "SMART" is used.
    const std::string route = stock_route(state, target).value_or("SMART");
    const std::string key = stock_route_key(target);
    debug(fmt::format("[connect] USER_SETTINGS missing STOCK route \u2014 setting {}={}", key, route));
    const std::unordered_map<std::string, std::string> settings = {{key, route}};

    Status written = write_user_settings(channel.push, settings);
    if (written.ok()) {
        debug("[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route");
        // After a successful push write, connect waits SETTINGS_PAUSE before going on.
        pause(SETTINGS_PAUSE);
        return route;
    }
    debug(fmt::format("[connect] WS settings write failed: {} \u2014 trying REST fallback", written.error().to_string()));
    // The REST body has the form {"settings": {"DEFAULT_ORDER_ROUTE_<id> STOCK": route}}.
    Json body = Json::object();
    body["settings"][key] = route;
    auto answer = web.client->send("PUT", web.base_url + "/api/userSettings",
                                   settings_fallback_headers(web.csrf_token, web.jar.to_header_string()),
                                   compact_text(body), RedirectScope::SameOrigin);
    // Both a transport failure and an error status are only logged, never returned.
    if (!answer.ok()) {
        always(fmt::format("[connect] WARNING: Could not set default stock route via REST: {}", answer.error().message()));
    } else if (answer->is_error()) {
        always(fmt::format("[connect] WARNING: Could not set default stock route via REST: {}",
                           status_error(*answer).message()));
    } else {
        debug(fmt::format("[connect] userSettings REST response: {}", first_chars(answer->body, 200)));
    }
    // The route is returned even when no write was confirmed, so the handle still gets a default
    // route.
    return route;
}

}  // namespace

std::optional<Error> live_account_guard(const AppState& state, bool allow_live,
                                        const std::optional<std::string>& order_account) {
    // With allow_live set, no check runs at all.
    if (allow_live) return std::nullopt;
    if (!state.current_account) return Error::live_account_guard("unknown", std::nullopt);
    // Only an explicit paperMoney of true passes; false or unknown (nullopt) both block.
    if (state.current_account->paperMoney != std::optional<bool>(true)) {
        return Error::live_account_guard(state.current_account->id, state.current_account->paperMoney);
    }
    // Only an order account that is listed in state.accounts and not marked paper blocks; an order
    // account missing from the list passes.
    if (order_account && *order_account != state.current_account->id) {
        for (const Account& account : state.accounts) {
            if (account.id == *order_account && account.paperMoney != std::optional<bool>(true)) {
                return Error::live_account_guard(account.id, account.paperMoney);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> stock_route(const AppState& state, const std::string& account_id) {
    auto account = state.default_routes.find(account_id);
    if (account == state.default_routes.end()) return std::nullopt;
    auto route = account->second.find("STOCK");
    if (route == account->second.end()) return std::nullopt;
    return route->second;
}

std::string stock_route_key(const std::string& account_id) {
    // For example, account 123 gives "DEFAULT_ORDER_ROUTE_123 STOCK".
    return fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", account_id);
}

namespace {

Result<BrokerSession> connect_session(const Config& config, const CredentialStore& store,
                                      const ConnectOptions& options) {
    // Before any request: the password must not travel in clear text.
    QV_TRY_STATUS(require_tls_base_url(config.broker.base_url));
    HttpClientOptions http;
    http.proxy = select_proxy(options.environment);
    http.trust = options.trust;
    auto client = HttpClient::create(std::move(http));
    if (!client.ok()) return client.take_error();
    std::string base_url = trim_base_url(config.broker.base_url);

    // The credentials are loaded only after the client exists, and they are passed to add_secret
    // before log_in uses them.
    auto credentials = store.load();
    if (!credentials.ok()) return credentials.take_error();
    add_secret(credentials->username);
    add_secret(credentials->password);

    auto web = log_in(std::move(client).value(), std::move(base_url), credentials->username, credentials->password);
    if (!web.ok()) return web.take_error();

    // Shared, since both handshakes, the handle and the streamer all receive this same snapshot.
    auto snapshot = std::make_shared<PushSnapshot>();
    auto first = handshake(web->base_url, web->jar.to_header_string(), options.trust, snapshot.get());
    if (!first.ok()) return first.take_error();
    Channel channel{std::move(first->burst.state), std::move(first->burst.tracking_id), std::move(first->channel)};

    // The configured account wins; otherwise the platform's current account is settled as the
    // target. With neither, no switch is made and no route is written.
    std::optional<std::string> target = config.account.id ? config.account.id : channel.state.current_account_id();
    std::optional<SwitchAnswer> switched;
    if (target) {
        auto answer = settle_account(*target, *web, channel, options.trust, snapshot.get());
        if (!answer.ok()) return answer.take_error();
        switched = std::move(answer).value();
    }

    // The guard also looks at the configured account, so a live one is
    // named as such even when the platform stayed on a paper one.
    if (auto refused = live_account_guard(channel.state, config.account.allow_live, config.account.id)) {
        return std::move(*refused);
    }
    // The refused-switch check applies only when an account was configured and a switch answer
    // exists.
    if (config.account.id && switched) {
        if (auto refused = refused_switch(*config.account.id, channel.state, *switched)) return std::move(*refused);
    }

    std::optional<std::string> route;
    // The route is looked up for the account the platform ended on, not for the target.
    if (auto current = channel.state.current_account_id()) route = stock_route(channel.state, *current);
    debug(fmt::format("[connect] default_stock_route={} user_has_stock_route={}", debug_form(route),
                      channel.state.has_user_route()));
    if (target && !channel.state.has_user_route()) {
        std::optional<std::string> written = settle_stock_route(*target, *web, channel);
        // The written route is used only when default_routes had none for the current account.
        if (!route) route = written;
    }

    HandleSetup setup;
    setup.base_url = web->base_url;
    setup.csrf_token = web->csrf_token;
    setup.tracking_id = channel.tracking_id;
    setup.default_stock_route = route;
    setup.client = web->client;
    setup.jar = std::move(web->jar);
    // The handle sends orders for the configured account when there is one, even if the platform
    // is elsewhere; the two checks above stop that case first.
    setup.account_id = config.account.id ? config.account.id : channel.state.current_account_id();
    setup.allow_live = config.account.allow_live;
    setup.snapshot = snapshot;

    BrokerSession session;
    session.handle = std::make_shared<DxTradeHandle>(std::move(setup));
    // The push channel moves to the streamer, so the Channel's socket is no longer used after this
    // line.
    session.streamer = std::make_unique<DxTradeStreamer>(std::move(channel.push), snapshot);
    session.state = std::move(channel.state);
    return session;
}

}  // namespace

Result<BrokerSession> connect(const Config& config, const CredentialStore& credentials,
                              const ConnectOptions& options) {
    // Errors are values past this point, whatever a library below throws.
    try {
        return connect_session(config, credentials, options);
    } catch (const std::exception& e) {
        return Error::io(scrub(fmt::format("DXtrade connect failed: {}", e.what())));
    }
}

}  // namespace quorvane::dxtrade
