// Shared pieces of the connector's tests against quorvane-sim on loopback:
// a simulator with quiet prices and a login of its own, the connect's
// options (test CA, a private environment for the proxy variables),
// credentials, and helpers that read the simulator's log.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dxtrade/connect.h"
#include "dxtrade/handle.h"
#include "dxtrade/login.h"
#include "quorvane/memory_credential_store.h"
#include "quorvane_sim/sim_server.h"
#include "quorvane_sim/testing/test_certs.h"

namespace quorvane::dxtrade::live {

using namespace std::chrono_literals;
using sim::LogEntry;
using sim::SimOptions;
using sim::SimServer;

// Debug lines on for the whole program, before any module reads the switch:
// the tests check that no secret reaches them.
inline const bool DEBUG_SWITCHED_ON = (setenv("QUORVANE_DEBUG", "1", 1), true);

// Generous: the suite runs on a loaded two-core machine.
constexpr auto WAIT = 30s;

// A login nobody would print by accident, so a leak is easy to find.
inline const std::string USER = "trader-Qv7k";
inline const std::string PASSWORD = "pw-Zx81-secret";

inline SimOptions quiet_options() {
    SimOptions options;
    options.user = USER;
    options.password = PASSWORD;
    options.quote_rate = 0;  // prices move only when a test moves them
    options.heartbeat = std::chrono::hours(1);
    options.metrics_interval = std::chrono::hours(1);
    return options;
}

inline MemoryCredentialStore credentials(std::string user = USER, std::string password = PASSWORD) {
    return MemoryCredentialStore(Credentials{std::move(user), std::move(password)});
}

// An environment with only the given variables (proxy choice).
inline EnvironmentLookup environment(std::map<std::string, std::string> variables = {}) {
    return [variables](const char* name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

inline ConnectOptions options_for(const std::string& ca_file = {}, EnvironmentLookup env = environment()) {
    ConnectOptions options;
    options.trust.ca_file = ca_file;
    options.environment = std::move(env);
    return options;
}

inline Config config_for(const std::string& base_url, std::optional<std::string> account = std::nullopt,
                         bool allow_live = false) {
    Config config;
    config.broker.base_url = base_url;
    config.account.id = std::move(account);
    config.account.allow_live = allow_live;
    return config;
}

// The simulator over HTTPS and WSS with a throw-away CA.
struct TlsSim {
    sim::testing::TestCertificates certificates;

    SimOptions options(SimOptions base = quiet_options()) {
        EXPECT_TRUE(sim::testing::make_test_certificates(certificates));
        base.tls_cert_file = certificates.cert_file;
        base.tls_key_file = certificates.key_file;
        return base;
    }
    ~TlsSim() {
        if (!certificates.directory.empty()) sim::testing::remove_test_certificates(certificates);
    }
};

// Entries of one kind whose path is `path`.
inline std::vector<LogEntry> requests(SimServer& sim, const std::string& path) {
    std::vector<LogEntry> out;
    for (LogEntry& entry : sim.log().entries("request")) {
        if (entry.path == path) out.push_back(std::move(entry));
    }
    return out;
}

inline std::vector<std::string> header_names(const LogEntry& entry) {
    std::vector<std::string> out;
    for (const auto& [name, value] : entry.headers) out.push_back(name);
    return out;
}

// Waits until the simulator's log holds an entry that `match` accepts.
template <typename Match>
bool wait_for_entry(SimServer& sim, Match match, std::chrono::milliseconds timeout = WAIT) {
    return sim.log().wait_for(
        [&](const std::deque<LogEntry>& log) {
            for (const LogEntry& entry : log) {
                if (match(entry)) return true;
            }
            return false;
        },
        timeout);
}

// A handle on a session that is logged in but has no push channel: enough
// for the trading operations, and quick.
inline std::shared_ptr<DxTradeHandle> logged_in_handle(SimServer& sim, const ConnectOptions& options,
                                                       std::optional<std::string> account = std::string("1000001"),
                                                       std::optional<std::string> route = std::string("SMART")) {
    HttpClientOptions http;
    http.proxy = select_proxy(options.environment);
    http.trust = options.trust;
    auto client = HttpClient::create(http);
    if (!client.ok()) {
        ADD_FAILURE() << client.error().to_string();
        return nullptr;
    }
    auto web = log_in(std::move(client).value(), sim.dxtrade_url(), USER, PASSWORD);
    if (!web.ok()) {
        ADD_FAILURE() << web.error().to_string();
        return nullptr;
    }
    HandleSetup setup;
    setup.base_url = web->base_url;
    setup.csrf_token = web->csrf_token;
    setup.tracking_id = "a1b2c3d4-0000-4000-8000-000000000001";
    setup.default_stock_route = std::move(route);
    setup.client = web->client;
    setup.jar = web->jar;
    setup.account_id = std::move(account);
    return std::make_shared<DxTradeHandle>(std::move(setup));
}

// Polls `done` until it holds or the time is up.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = WAIT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Drains events until `done` holds or the time is up.
template <typename Done>
bool receive_until(Receiver<BrokerEvent>& events, Done done, std::chrono::milliseconds timeout = WAIT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        BrokerEvent event;
        RecvStatus status = events.recv_for(event, 100ms);
        if (status == RecvStatus::Closed) return false;
        if (status == RecvStatus::Value && done(event)) return true;
    }
    return false;
}

}  // namespace quorvane::dxtrade::live
