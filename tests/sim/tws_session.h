// The simulated TWS in-process with frozen prices, and clients of the
// tests' own connected to it (sim/tws_wire.h): what the TWS tests share.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_fixture.h"
#include "sim/tws_wire.h"

namespace quorvane::sim::test {

inline SimOptions tws_options(int version = 193) {
    SimOptions options = quiet_options();
    options.dxtrade = false;
    options.tws_version = version;
    options.tws_pnl_interval = std::chrono::hours(1);
    return options;
}

class TwsSim : public ::testing::Test {
protected:
    void start(SimOptions options = tws_options()) {
        sim = std::make_unique<SimServer>(options);
        ASSERT_TRUE(sim->start());
        ASSERT_NE(sim->tws_port(), 0);
    }

    // A client connected and past the opening messages.
    std::unique_ptr<TwsWireClient> client(int client_id = 7, const std::string& versions = "v100..193") {
        auto c = std::make_unique<TwsWireClient>();
        EXPECT_TRUE(c->connect(sim->tws_port()));
        EXPECT_FALSE(c->start(client_id, versions).empty());
        return c;
    }

    // Log entries of one kind and message type.
    std::vector<LogEntry> logged(const std::string& kind, const std::string& type) {
        std::vector<LogEntry> out;
        for (const LogEntry& e : sim->log().entries(kind))
            if (e.type == type) out.push_back(e);
        return out;
    }

    // Waits until the log holds `count` entries of `kind`.
    bool wait_logged(const std::string& kind, std::size_t count = 1) {
        return sim->log().wait_for(
            [&](const auto& log) {
                return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const LogEntry& e) {
                           return e.kind == kind;
                       })) >= count;
            },
            WAIT);
    }

    std::unique_ptr<SimServer> sim;
};

// REQ_MKT_DATA for a streaming stock line on SMART in USD.
inline TwsFields market_data_request(const std::string& req, const std::string& symbol) {
    return {"1", "11", req, "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""};
}

// Frames until one that `done` accepts (that one included); fewer when the
// connection ends or goes quiet for the read's wait.
inline std::vector<TwsFields> read_until(TwsWireClient& c, const std::function<bool(const TwsFields&)>& done) {
    std::vector<TwsFields> out;
    while (auto fields = c.read()) {
        out.push_back(*fields);
        if (done(*fields)) break;
    }
    return out;
}

// An ERR_MSG frame with this code.
inline std::function<bool(const TwsFields&)> error_code_is(const std::string& code) {
    return [code](const TwsFields& f) { return f.size() > 3 && f[0] == "4" && f[3] == code; };
}

}  // namespace quorvane::sim::test
