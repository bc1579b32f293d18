// Shared pieces of the simulator's network tests: an Atmosphere reader of
// our own (length prefixes in UTF-16 units, messages across and within
// frames), a logged-in web session, and a push channel that collects what
// arrives until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_sim/sim_server.h"
#include "quorvane_sim/testing/http_client.h"
#include "quorvane_sim/testing/push_client.h"

namespace quorvane::sim::test {

using namespace std::chrono_literals;
using testing::Fields;
using testing::HttpAnswer;
using testing::TestHttpClient;
using testing::TestPushClient;

// Generous: the suite runs on a loaded two-core machine.
constexpr auto WAIT = 20s;

inline const char* const CONNECTOR_TARGET =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

// Reads "<length>|<message>" where the length counts UTF-16 code units, a
// message may span frames and a frame may hold several messages.
class AtmosphereReader {
public:
    std::vector<std::string> feed(const std::string& frame) {
        buffer_ += frame;
        std::vector<std::string> out;
        for (;;) {
            const auto bar = buffer_.find('|');
            if (bar == std::string::npos) {
                if (buffer_.find_first_not_of("0123456789") != std::string::npos) fail();
                break;
            }
            if (bar == 0 || buffer_.find_first_not_of("0123456789") < bar) {
                fail();
                break;
            }
            const std::size_t units = std::stoul(buffer_.substr(0, bar));
            std::size_t at = bar + 1, counted = 0;
            bool complete = false;
            while (counted < units) {
                if (at >= buffer_.size()) break;
                const auto lead = static_cast<unsigned char>(buffer_[at]);
                const std::size_t bytes = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
                if (at + bytes > buffer_.size()) break;
                counted += bytes == 4 ? 2 : 1;
                at += bytes;
            }
            complete = counted >= units;
            if (!complete) break;
            if (counted != units) ++errors;  // a length ending inside a surrogate pair
            out.push_back(buffer_.substr(bar + 1, at - bar - 1));
            buffer_.erase(0, at);
        }
        return out;
    }
    int errors = 0;
    bool idle() const { return buffer_.empty(); }

private:
    void fail() {
        ++errors;
        buffer_.clear();
    }
    std::string buffer_;
};

// A web session logged in the way the platform's page does it.
struct WebLogin {
    std::string csrf;
    HttpAnswer page;
    HttpAnswer answer;
};

inline WebLogin log_in(TestHttpClient& http, const std::string& user = "demo", const std::string& password = "demo") {
    WebLogin login;
    login.page = http.request("GET", "/", {{"Accept", "text/html"}});
    login.csrf = testing::scrape_csrf(login.page.body);
    const std::string body = "{\"password\":" + nlohmann::json(password).dump() + ",\"username\":" + nlohmann::json(user).dump() + "}";
    login.answer = http.request("POST", "/api/auth/login",
                                {{"Content-Type", "application/json; charset=UTF-8"}, {"X-Requested-With", "XMLHttpRequest"}},
                                body);
    return login;
}

inline Fields api_headers(const std::string& csrf, const std::string& tracking_id = {}) {
    Fields f = {{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "*/*"}, {"X-CSRF-Token", csrf}};
    if (!tracking_id.empty()) f.emplace_back("X-Atmosphere-tracking-id", tracking_id);
    return f;
}

// A push channel with everything read so far.
struct Push {
    TestPushClient client;
    AtmosphereReader reader;
    std::vector<std::string> frames;
    std::vector<std::string> messages;  // decoded by the reader, handshake included
    std::vector<nlohmann::json> envelopes;  // the messages that parse as JSON objects

    std::string open(const std::string& url, const std::string& cookies, const std::string& ca = {}, int* status = nullptr) {
        return client.connect(url, CONNECTOR_TARGET, cookies, ca, status);
    }

    // Reads until `done()` holds, the channel ends or `timeout` passes.
    bool read_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = WAIT) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || client.closed()) return done();
            auto frame = client.read_frame(std::min(left, std::chrono::milliseconds(200)));
            if (!frame) continue;
            frames.push_back(*frame);
            for (std::string& message : reader.feed(*frame)) {
                auto parsed = nlohmann::json::parse(message, nullptr, false);
                if (parsed.is_object()) envelopes.push_back(parsed);
                messages.push_back(std::move(message));
            }
        }
        return true;
    }

    std::size_t count(const std::string& type) const {
        std::size_t n = 0;
        for (const auto& e : envelopes) n += e.value("type", "") == type ? 1 : 0;
        return n;
    }
    bool has(const std::string& type) const { return count(type) > 0; }
    const nlohmann::json* last(const std::string& type) const {
        for (auto it = envelopes.rbegin(); it != envelopes.rend(); ++it)
            if (it->value("type", "") == type) return &*it;
        return nullptr;
    }
    bool read_type(const std::string& type, std::size_t at_least = 1, std::chrono::milliseconds timeout = WAIT) {
        return read_until([&] { return count(type) >= at_least; }, timeout);
    }
    // The tracking id from the handshake message "<uuid>|<heartbeat ms>|X|".
    std::string tracking_id() const {
        if (messages.empty()) return {};
        return messages.front().substr(0, messages.front().find('|'));
    }
};

inline SimOptions quiet_options() {
    SimOptions options;
    options.quote_rate = 0;  // prices move only when a test moves them
    options.heartbeat = std::chrono::hours(1);
    options.metrics_interval = std::chrono::hours(1);
    return options;
}

// A simulator, a logged-in HTTP client and an open push channel that has
// read the first burst.
class SimSession : public ::testing::Test {
protected:
    void start(SimOptions options = quiet_options(), const std::string& ca = {}) {
        sim = std::make_unique<SimServer>(options);
        ASSERT_TRUE(sim->start());
        http = std::make_unique<TestHttpClient>(sim->dxtrade_url(), ca);
        login = log_in(*http);
        ASSERT_EQ(login.answer.status, 200) << login.answer.error;
        ASSERT_FALSE(login.csrf.empty());
        ASSERT_EQ(push.open(sim->dxtrade_url(), http->cookie_header(), ca), "");
        ASSERT_TRUE(push.read_type("SHORT_LOCATE_DESTINATIONS"));
    }

    HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = {}) {
        return http->request(method, target, api_headers(login.csrf, push.tracking_id()), body);
    }

    std::unique_ptr<SimServer> sim;
    std::unique_ptr<TestHttpClient> http;
    WebLogin login;
    Push push;
};

}  // namespace quorvane::sim::test
