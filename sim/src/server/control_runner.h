// Runs the control listener's commands (control_command.h) against the
// parts of a running simulator and answers each with one line: "ok" for
// quote and rate, "ok: " and what was done for the others, or "error: " and
// why. Every fault injected is also logged ("fault": the line and the
// answer), so a soak run's fault schedule can be read back from the log.
// On the simulator's thread only.
#pragma once

#include <functional>
#include <string>

#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/market/market.h"
#include "quorvane_sim/sim_server.h"

namespace quorvane::sim {

class DxtradePlatform;
class DxtradeServer;
namespace tws {
class TwsFront;
class TwsServer;
}  // namespace tws

// What the commands act on; a part that does not run is null.
struct ControlTargets {
    Market* market = nullptr;
    InspectionLog* log = nullptr;
    DxtradePlatform* platform = nullptr;
    DxtradeServer* dxtrade = nullptr;
    tws::TwsFront* tws_front = nullptr;
    tws::TwsServer* tws_server = nullptr;
    std::function<void(double)> set_rate;  // the random walk's pace
    std::function<void()> after_change;    // pushes what a market change held back
};

std::string run_control(const ControlTargets& targets, const std::string& line);

// The counts of every part that runs.
SimCounts collect_counts(const ControlTargets& targets);

}  // namespace quorvane::sim
