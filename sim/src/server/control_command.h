// The commands of the control listener, one per line of text, so that a
// benchmark or a soak harness can steer a running simulator and inject
// faults at a time of its choosing:
//
//   quote SYMBOL BID ASK     put the symbol's top of book there and push it,
//                            at once, to every subscriber of the symbol; the
//                            symbol leaves the random walk for good, so its
//                            quotes come only from these commands
//   rate STEPS_PER_SECOND    the random walk's pace (0 freezes it)
//   push-drop [fill=K] [cancel=M]
//                            close every DXtrade push channel now; then the
//                            newest K working orders fill and the next M are
//                            cancelled, which only the order history tells
//   push-silent              every open push channel goes silent (no frames,
//                            no heartbeats, the socket stays open)
//   tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]
//                            restart the TWS now: every connection cut,
//                            connects refused for DOWN_SECONDS; meanwhile K
//                            working orders fill and M are cancelled;
//                            `forget`: it comes back without the day's
//                            executions and completed orders
//   tws-link down            TWS loses its link to IB (1100)
//   tws-link up lost|kept    restored, data lost (1101) or kept (1102)
//   farm down|up [FARM]      a market data farm breaks (2103) or comes back
//                            (2104); FARM is "usfarm" (the one serving the
//                            market's quotes) unless named
//   slow MS                  every HTTP answer and every TWS message waits MS
//                            milliseconds (0: no more)
//   order-unanswered [placed]
//                            the next order on each platform is never
//                            answered; `placed`: it is made all the same
//   garble                   one undecodable push message on every push
//                            channel and one malformed TWS message to every
//                            TWS client
//   accept-drop SECONDS      TWS cuts every connection SECONDS after it was
//                            accepted (0: no more)
//   hold-client-id SECONDS   TWS keeps a client id taken that long after its
//                            connection ended (0: frees it at once)
//   max-tickers N            open market data lines TWS allows
//   login-refuse STATUS [RETRY_AFTER_SECONDS] | login-refuse off
//                            the DXtrade login POST answers that HTTP status
//                            (401, 403, 429, 503, ...), with Retry-After
//   counts                   what was served: connections, logins, orders
//   help                     the list of commands
//
// Words are separated by blanks; numbers are plain decimals. Parsing only:
// the simulator runs what comes out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane::sim {

struct QuoteCommand {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
};

struct RateCommand {
    double steps_per_second = 0.0;
};

struct PushDropCommand {
    std::size_t fill = 0;
    std::size_t cancel = 0;
};

struct PushSilentCommand {};

struct TwsRestartCommand {
    std::chrono::milliseconds down{0};
    std::size_t fill = 0;
    std::size_t cancel = 0;
    bool forget_executions = false;
};

struct TwsLinkCommand {
    bool up = false;
    bool data_lost = false;  // with `up`: 1101 rather than 1102
};

struct FarmCommand {
    bool up = false;
    std::string farm;
};

struct SlowCommand {
    std::chrono::milliseconds delay{0};
};

struct UnansweredOrderCommand {
    bool placed = false;
};

struct GarbleCommand {};

struct AcceptDropCommand {
    std::chrono::milliseconds after{0};
};

struct HoldClientIdCommand {
    std::chrono::milliseconds hold{0};
};

struct MaxTickersCommand {
    std::size_t lines = 0;
};

struct LoginRefuseCommand {
    int status = 0;  // 0: logins work again
    std::chrono::seconds retry_after{0};
};

struct CountsCommand {};

struct HelpCommand {};

// Why a line is not a command, in English.
struct ControlParseError {
    std::string message;
};

using ControlCommand =
    std::variant<QuoteCommand, RateCommand, PushDropCommand, PushSilentCommand, TwsRestartCommand, TwsLinkCommand,
                 FarmCommand, SlowCommand, UnansweredOrderCommand, GarbleCommand, AcceptDropCommand,
                 HoldClientIdCommand, MaxTickersCommand, LoginRefuseCommand, CountsCommand, HelpCommand,
                 ControlParseError>;

ControlCommand parse_control_command(std::string_view line);

// One line naming every command with its arguments.
extern const char* const CONTROL_USAGE;

}  // namespace quorvane::sim
