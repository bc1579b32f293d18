/*
 * Runs a parsed control command against whichever parts of the simulator are present and returns
 * one reply line starting with ok or error. run_control parses the line, dispatches it through the
 * Runner visitor, and logs every command except quote, rate, counts, help and unparsable lines as
 * a fault, together with its reply. Fault settings are changed by reading the part's current fault
 * set, altering one field and writing it back, so faults injected earlier stay in force.
 * collect_counts gathers the served totals from each part that exists.
 */
#include "server/control_runner.h"

#include <variant>

#include "dxtrade/platform.h"
#include "dxtrade/server.h"
#include "market/settle.h"
#include "server/control_command.h"
#include "tws/front.h"
#include "tws/server.h"

namespace quorvane::sim {
namespace {

const char* const NO_TWS = "error: the TWS does not run";
const char* const NO_DXTRADE = "error: the DXtrade platform does not run";
const char* const NEITHER = "error: neither the DXtrade platform nor the TWS runs";

std::string ms_text(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

std::string settled_text(const Settlement& settled) {
    return std::to_string(settled.filled.size()) + " working orders filled, " + std::to_string(settled.cancelled.size()) +
           " cancelled";
}

// One command, run; `t` holds the parts.
struct Runner {
    // Held by reference, so a Runner must not outlive the targets; run_control builds one for a
    // single visit.
    const ControlTargets& t;

    std::string operator()(const QuoteCommand& c) const {
        Status status = t.market->set_quote(c.symbol, c.bid, c.ask);
        if (!status) return "error: " + status.message();  // nothing changed, nothing held
        // Holding comes only after a successful set, so a refused quote leaves the symbol on the
        // random walk.
        t.market->hold(c.symbol);
        t.after_change();
        return "ok";
    }

    std::string operator()(const RateCommand& c) const {
        t.set_rate(c.steps_per_second);
        return "ok";
    }

    std::string operator()(const PushDropCommand& c) const {
        if (!t.platform) return NO_DXTRADE;
        // Counted before closing, so the reply reports the channels that were closed.
        const std::size_t channels = t.platform->push_channel_count();
        t.platform->close_push_channels();
        // While no channel is open, orders end unseen: only the order
        // history will tell.
        const Settlement settled = settle_working_orders(*t.market, c.fill, c.cancel);
        // Filled ids come before cancelled ones, each group highest id first, in the list handed
        // to the history report.
        std::vector<std::uint64_t> ended = settled.filled;
        ended.insert(ended.end(), settled.cancelled.begin(), settled.cancelled.end());
        t.platform->report_only_in_history(ended);
        t.after_change();
        return "ok: " + std::to_string(channels) + " push channels closed, " + settled_text(settled);
    }

    std::string operator()(const PushSilentCommand&) const {
        if (!t.platform) return NO_DXTRADE;
        return "ok: " + std::to_string(t.platform->silence_push_channels()) + " push channels silent";
    }

    std::string operator()(const TwsRestartCommand& c) const {
        if (!t.tws_server) return NO_TWS;
        // The TWS server settles orders itself during the restart; the fields are passed in the
        // order down, fill, cancel, forget.
        const Settlement settled = t.tws_server->restart({c.down, c.fill, c.cancel, c.forget_executions});
        t.after_change();
        return "ok: TWS down for " + ms_text(c.down) + ", " + settled_text(settled) +
               (c.forget_executions ? ", executions forgotten" : "");
    }

    std::string operator()(const TwsLinkCommand& c) const {
        if (!t.tws_front) return NO_TWS;
        // link_down and link_up return how many clients were told.
        if (!c.up) return "ok: 1100 sent to " + std::to_string(t.tws_front->link_down()) + " TWS clients";
        const std::size_t told = t.tws_front->link_up(c.data_lost);
        return c.data_lost ? "ok: 1101 sent to " + std::to_string(told) + " TWS clients, their market data lines dropped"
                           : "ok: 1102 sent to " + std::to_string(told) + " TWS clients";
    }

    std::string operator()(const FarmCommand& c) const {
        if (!t.tws_front) return NO_TWS;
        const std::size_t told = t.tws_front->set_farm(c.farm, c.up);
        return "ok: " + std::string(c.up ? "2104 " : "2103 ") + c.farm + " sent to " + std::to_string(told) +
               " TWS clients";
    }

    std::string operator()(const SlowCommand& c) const {
        // The delay goes to each side that is present; only with neither present is it an error.
        if (!t.platform && !t.tws_front) return NEITHER;
        if (t.platform) {
            // Read-modify-write of the fault set, so other injected faults survive the change.
            DxtradeFaults faults = t.platform->faults();
            faults.delay = c.delay;
            t.platform->set_faults(faults);
        }
        if (t.tws_front) {
            TwsFaults faults = t.tws_front->faults();
            faults.delay = c.delay;
            t.tws_front->set_faults(faults);
        }
        if (c.delay.count() == 0) return "ok: no delay";
        return "ok: HTTP answers and TWS messages wait " + ms_text(c.delay);
    }

    std::string operator()(const UnansweredOrderCommand& c) const {
        if (!t.platform && !t.tws_front) return NEITHER;
        if (t.platform) {
            DxtradeFaults faults = t.platform->faults();
            // Set to 1 rather than added to, so repeating the command before an order arrives
            // still leaves a single unanswered order.
            faults.unanswered_orders = 1;
            faults.unanswered_orders_placed = c.placed;
            t.platform->set_faults(faults);
        }
        if (t.tws_front) {
            TwsFaults faults = t.tws_front->faults();
            faults.unanswered_orders = 1;
            faults.unanswered_orders_placed = c.placed;
            t.tws_front->set_faults(faults);
        }
        return std::string("ok: the next order goes unanswered") + (c.placed ? " and is placed" : " and is not placed");
    }

    std::string operator()(const GarbleCommand&) const {
        if (!t.platform && !t.tws_front) return NEITHER;
        // An absent side counts as 0 in the reply.
        const std::size_t channels = t.platform ? t.platform->garble() : 0;
        const std::size_t clients = t.tws_front ? t.tws_front->garble() : 0;
        return "ok: " + std::to_string(channels) + " push channels and " + std::to_string(clients) +
               " TWS clients sent a garbled message";
    }

    std::string operator()(const AcceptDropCommand& c) const {
        if (!t.tws_front) return NO_TWS;
        TwsFaults faults = t.tws_front->faults();
        faults.drop_after_accept = c.after;
        t.tws_front->set_faults(faults);
        if (c.after.count() == 0) return "ok: TWS keeps its connections";
        return "ok: TWS cuts every connection " + ms_text(c.after) + " after accepting it";
    }

    std::string operator()(const HoldClientIdCommand& c) const {
        if (!t.tws_front) return NO_TWS;
        TwsFaults faults = t.tws_front->faults();
        faults.hold_client_id = c.hold;
        t.tws_front->set_faults(faults);
        if (c.hold.count() == 0) return "ok: client ids are free when their connection ends";
        return "ok: client ids stay taken " + ms_text(c.hold) + " after their connection ends";
    }

    std::string operator()(const MaxTickersCommand& c) const {
        if (!t.tws_front) return NO_TWS;
        TwsFaults faults = t.tws_front->faults();
        faults.max_tickers = c.lines;
        t.tws_front->set_faults(faults);
        return "ok: at most " + std::to_string(c.lines) + " market data lines";
    }

    std::string operator()(const LoginRefuseCommand& c) const {
        if (!t.platform) return NO_DXTRADE;
        DxtradeFaults faults = t.platform->faults();
        faults.login_status = c.status;
        faults.login_retry_after = c.retry_after;
        t.platform->set_faults(faults);
        // Status 0 comes from login-refuse off, with retry_after 0 as well.
        if (c.status == 0) return "ok: logins work again";
        return "ok: the login answers " + std::to_string(c.status) +
               (c.retry_after.count() > 0 ? " with Retry-After " + std::to_string(c.retry_after.count()) : "");
    }

    std::string operator()(const CountsCommand&) const {
        const SimCounts n = collect_counts(t);
        return "ok: dxtrade_connections=" + std::to_string(n.dxtrade_connections) +
               " push_channels=" + std::to_string(n.push_channels) + " logins=" + std::to_string(n.logins) +
               " logins_refused=" + std::to_string(n.logins_refused) +
               " dxtrade_orders=" + std::to_string(n.dxtrade_orders) +
               " tws_connections=" + std::to_string(n.tws_connections) +
               " tws_sessions=" + std::to_string(n.tws_sessions) +
               " tws_client_id_refusals=" + std::to_string(n.tws_client_id_refusals) +
               " tws_orders=" + std::to_string(n.tws_orders);
    }

    std::string operator()(const HelpCommand&) const { return std::string("ok: ") + CONTROL_USAGE; }

    // Parse errors reach the client with the parser's usage text.
    std::string operator()(const ControlParseError& e) const { return "error: " + e.message; }
};

// Every variant other than the five listed counts as a fault, so a new command type is logged as
// one unless it is added here.
bool is_fault(const ControlCommand& command) {
    return !std::holds_alternative<QuoteCommand>(command) && !std::holds_alternative<RateCommand>(command) &&
           !std::holds_alternative<CountsCommand>(command) && !std::holds_alternative<HelpCommand>(command) &&
           !std::holds_alternative<ControlParseError>(command);
}

}  // namespace

std::string run_control(const ControlTargets& targets, const std::string& line) {
    // Without a market nothing is parsed or logged.
    if (!targets.market) return "error: the simulator is not started";
    const ControlCommand command = parse_control_command(line);
    // Runner has an operator() for every variant, which std::visit needs in order to compile, so
    // the two must stay in step.
    std::string answer = std::visit(Runner{targets}, command);
    // A fault command is logged even when refused, such as slow with neither side running, since
    // the reply is part of the logged text.
    if (is_fault(command) && targets.log) {
        LogEntry entry;
        entry.kind = "fault";
        entry.listener = "control";
        entry.text = line + " -> " + answer;
        targets.log->add(std::move(entry));
    }
    return answer;
}

SimCounts collect_counts(const ControlTargets& t) {
    SimCounts n;
    // DXtrade connections come from the server part and the other DXtrade totals from the
    // platform; each is read only when present, so a missing part leaves its fields as SimCounts
    // starts them.
    if (t.dxtrade) n.dxtrade_connections = t.dxtrade->connections_accepted();
    if (t.platform) {
        const DxtradeCounts d = t.platform->counts();
        n.push_channels = d.push_channels;
        n.logins = d.logins;
        n.logins_refused = d.logins_refused;
        n.dxtrade_orders = d.orders;
    }
    if (t.tws_front) {
        const tws::TwsCounts w = t.tws_front->counts();
        n.tws_connections = w.connections;
        n.tws_sessions = w.sessions;
        n.tws_client_id_refusals = w.client_id_refusals;
        n.tws_orders = w.orders;
    }
    return n;
}

}  // namespace quorvane::sim
