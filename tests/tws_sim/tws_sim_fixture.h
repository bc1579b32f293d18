// Our TWS client library against the simulated TWS in-process: a simulator
// with frozen prices and a fast PnL timer, clients connected to it, and
// helpers that wait on streams with generous deadlines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/client.h"
#include "quorvane_sim/sim_server.h"

namespace quorvane::tws_sim_test {

using namespace std::chrono_literals;
using quorvane::sim::LogEntry;
using quorvane::sim::Market;
using quorvane::sim::SimOptions;
using quorvane::sim::SimServer;
using quorvane::tws::ConnectOptions;
using quorvane::tws::TwsClient;

// Generous: only reached when something is broken.
inline constexpr auto PATIENCE = 20s;

// The connector's tag list of the account summary.
inline constexpr const char* CONNECTOR_TAGS =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
    "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

inline SimOptions sim_options(int version = 193) {
    SimOptions options;
    options.quote_rate = 0;  // prices move only when a test moves them
    options.dxtrade = false;
    options.tws_version = version;
    options.tws_pnl_interval = 50ms;
    return options;
}

class ClientAgainstSim : public ::testing::Test {
protected:
    void start(SimOptions options = sim_options()) {
        sim = std::make_unique<SimServer>(options);
        ASSERT_TRUE(sim->start());
    }

    ConnectOptions options_for(int client_id = 7) const {
        ConnectOptions options;
        options.address = sim->tws_address();
        options.client_id = client_id;
        options.handshake_timeout = PATIENCE;
        options.request_timeout = PATIENCE;
        options.cancel_reply_timeout = PATIENCE;
        options.symbol_search_spacing = 0ms;
        return options;
    }

    std::unique_ptr<TwsClient> connect(int client_id = 7) {
        auto result = TwsClient::connect(options_for(client_id));
        if (!result) {
            ADD_FAILURE() << "connect failed: " << result.error().message();
            return nullptr;
        }
        return std::move(result).value();
    }

    // What the simulator read from clients and could not make sense of,
    // and the read errors it answered: none in a healthy session.
    std::vector<std::string> read_problems() {
        std::vector<std::string> out;
        for (const LogEntry& e : sim->log().entries("tws_in"))
            if (!e.text.empty()) out.push_back(e.type + ": " + e.text);
        for (const LogEntry& e : sim->log().entries("tws_out"))
            if (e.type == "ERR_MSG" && e.field("errorCode") == "320") out.push_back(e.field("errorMsg").value_or(""));
        return out;
    }

    std::vector<LogEntry> received(const std::string& type) {
        std::vector<LogEntry> out;
        for (const LogEntry& e : sim->log().entries("tws_in"))
            if (e.type == type) out.push_back(e);
        return out;
    }

    // Waits until the simulator has read a message of that type.
    bool wait_received(const std::string& type, std::size_t count = 1) {
        return sim->log().wait_for(
            [&](const auto& log) {
                return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const LogEntry& e) {
                           return e.kind == "tws_in" && e.type == type;
                       })) >= count;
            },
            PATIENCE);
    }

    std::unique_ptr<SimServer> sim;
};

inline bool is_status(const quorvane::tws::OrderUpdate& u, const std::string& status) {
    const auto* s = std::get_if<quorvane::tws::OrderStatus>(&u);
    return s && s->status == status;
}

// A stock order for `account`: LMT at `price`, or MKT when there is none.
inline quorvane::tws::Order stock_order(const std::string& action, double quantity, std::optional<double> price,
                                        const std::string& account, const std::string& tif = "DAY") {
    quorvane::tws::Order o;
    o.action = action;
    o.total_quantity = quantity;
    o.order_type = price ? "LMT" : "MKT";
    o.lmt_price = price;
    o.tif = tif;
    o.account = account;
    return o;
}

// The next item, waiting at most PATIENCE; a test failure and a default
// item when the stream ended, failed or stayed silent.
template <typename T>
T next_item(quorvane::tws::Subscription<T>& subscription) {
    auto next = subscription.next_for(PATIENCE);
    if (!next.has_item()) {
        ADD_FAILURE() << "expected an item, got "
                      << (next.is_failed() ? "failure: " + next.error().message()
                                           : next.is_ended() ? std::string("the end") : std::string("nothing"));
        return T{};
    }
    return std::move(next.item());
}

// Items until one satisfies `done` (that one included), each within PATIENCE.
template <typename T, typename Done>
std::vector<T> items_until(quorvane::tws::Subscription<T>& subscription, Done done) {
    std::vector<T> out;
    for (;;) {
        auto next = subscription.next_for(PATIENCE);
        if (!next.has_item()) {
            ADD_FAILURE() << "the stream stopped before the expected item";
            return out;
        }
        out.push_back(std::move(next.item()));
        if (done(out.back())) return out;
    }
}

}  // namespace quorvane::tws_sim_test
