/*
 * Turns one line of control text into a ControlCommand variant: the line is split into words, the
 * first word picks a per-command parser, and each parser checks the word count and reads its
 * numbers through read_number, read_bounded and read_count, which accept only plain decimals
 * within a bound. Time arguments become milliseconds here. Every rejection becomes a
 * ControlParseError carrying a usage line, so the caller never receives a half-filled command.
 */
#include "server/control_command.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quorvane::sim {

const char* const CONTROL_USAGE =
    "quote SYMBOL BID ASK; rate STEPS_PER_SECOND; push-drop [fill=K] [cancel=M]; push-silent; "
    "tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]; tws-link down|up lost|up kept; farm down|up [FARM]; "
    "slow MS; order-unanswered [placed]; garble; accept-drop SECONDS; hold-client-id SECONDS; max-tickers N; "
    "login-refuse STATUS [RETRY_AFTER_SECONDS]|off; counts; help";

namespace {

// Highest pace the command takes; the command line's --quote-rate has the same.
constexpr double MAX_RATE = 100000.0;
// Longest wait, hold or delay a command takes, in seconds (a day).
constexpr double MAX_SECONDS = 86400.0;
// Most orders one command ends.
constexpr double MAX_ORDERS = 100000.0;

using Words = std::vector<std::string_view>;

// Blanks are space, tab and carriage return; a run of them counts as one, and an empty or
// all-blank line gives no words.
Words words(std::string_view line) {
    Words out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

bool read_number(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent, so "1e3" stops at the e and fails the end check; the
    // whole text must be consumed, and inf or nan are refused by the finiteness test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// A decimal in [0, max].
bool read_bounded(std::string_view text, double max, double& value) {
    return read_number(text, value) && value >= 0.0 && value <= max;
}

// A whole number in [0, max].
bool read_count(std::string_view text, double max, std::size_t& count) {
    double value = 0.0;
    // Fractions are refused: "3.0" gives 3, "2.5" fails.
    if (!read_bounded(text, max, value) || value != std::floor(value)) return false;
    count = static_cast<std::size_t>(value);
    return true;
}

std::chrono::milliseconds milliseconds_of(double seconds) {
    // Rounded to the nearest millisecond, so 0.25 s gives 250 ms; the one-day bound keeps the
    // product far inside int64.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

ControlParseError usage(std::string_view what) { return {std::string(what)}; }

// "fill=K" and "cancel=M" in any order, each at most once; `forget` when
// the command takes it. False on anything else.
bool read_settlement(const Words& w, std::size_t from, std::size_t& fill, std::size_t& cancel, bool* forget) {
    bool seen_fill = false, seen_cancel = false;
    // Words that are not given leave fill and cancel as the caller set them, the commands' zero
    // defaults. With a null forget, as push-drop passes, the word forget is refused.
    for (std::size_t i = from; i < w.size(); ++i) {
        const std::string_view word = w[i];
        // rfind at position 0 is a prefix test; a second fill= fails the seen flag and falls
        // through to false.
        if (word.rfind("fill=", 0) == 0 && !seen_fill) {
            if (!read_count(word.substr(5), MAX_ORDERS, fill)) return false;
            seen_fill = true;
        } else if (word.rfind("cancel=", 0) == 0 && !seen_cancel) {
            if (!read_count(word.substr(7), MAX_ORDERS, cancel)) return false;
            seen_cancel = true;
        } else if (forget && word == "forget" && !*forget) {
            *forget = true;
        } else {
            return false;
        }
    }
    return true;
}

ControlCommand parse_quote(const Words& w) {
    if (w.size() != 4) return usage("Usage: quote SYMBOL BID ASK");
    QuoteCommand command;
    command.symbol = std::string(w[1]);
    // Prices are only checked to be finite decimals here; whether a bid and ask are acceptable is
    // left to the market.
    if (!read_number(w[2], command.bid) || !read_number(w[3], command.ask))
        return usage("Usage: quote SYMBOL BID ASK (prices as decimals)");
    return command;
}

ControlCommand parse_rate(const Words& w) {
    RateCommand command;
    // The bound is inclusive, so both 0 and 100000 pass.
    if (w.size() != 2 || !read_bounded(w[1], MAX_RATE, command.steps_per_second))
        return usage("Usage: rate STEPS_PER_SECOND (0..100000)");
    return command;
}

ControlCommand parse_push_drop(const Words& w) {
    PushDropCommand command;
    if (!read_settlement(w, 1, command.fill, command.cancel, nullptr)) return usage("Usage: push-drop [fill=K] [cancel=M]");
    return command;
}

ControlCommand parse_tws_restart(const Words& w) {
    TwsRestartCommand command;
    double seconds = 0.0;
    // DOWN_SECONDS must be word 1; the settlement options are read from word 2 on, and forget may
    // stand anywhere among them.
    if (w.size() < 2 || !read_bounded(w[1], MAX_SECONDS, seconds) ||
        !read_settlement(w, 2, command.fill, command.cancel, &command.forget_executions))
        return usage("Usage: tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]");
    command.down = milliseconds_of(seconds);
    return command;
}

ControlCommand parse_tws_link(const Words& w) {
    if (w.size() == 2 && w[1] == "down") return TwsLinkCommand{false, false};
    // data_lost is true only for lost; down carries false for both fields.
    if (w.size() == 3 && w[1] == "up" && (w[2] == "lost" || w[2] == "kept")) return TwsLinkCommand{true, w[2] == "lost"};
    return usage("Usage: tws-link down | tws-link up lost|kept");
}

ControlCommand parse_farm(const Words& w) {
    if ((w.size() != 2 && w.size() != 3) || (w[1] != "down" && w[1] != "up"))
        return usage("Usage: farm down|up [FARM]");
    return FarmCommand{w[1] == "up", w.size() == 3 ? std::string(w[2]) : std::string("usfarm")};
}

ControlCommand parse_slow(const Words& w) {
    double ms = 0.0;
    // The bound is a day in milliseconds, 86400000; fractional values round, so 2.6 becomes 3 ms.
    if (w.size() != 2 || !read_bounded(w[1], MAX_SECONDS * 1000.0, ms)) return usage("Usage: slow MS (0: no delay)");
    return SlowCommand{std::chrono::milliseconds(std::llround(ms))};
}

ControlCommand parse_unanswered(const Words& w) {
    if (w.size() == 1) return UnansweredOrderCommand{false};
    if (w.size() == 2 && w[1] == "placed") return UnansweredOrderCommand{true};
    return usage("Usage: order-unanswered [placed]");
}

// "NAME SECONDS" with SECONDS in [0, a day].
bool read_seconds(const Words& w, std::chrono::milliseconds& out) {
    double seconds = 0.0;
    if (w.size() != 2 || !read_bounded(w[1], MAX_SECONDS, seconds)) return false;
    out = milliseconds_of(seconds);
    return true;
}

ControlCommand parse_login_refuse(const Words& w) {
    // off yields the default command, whose status 0 restores logins.
    if (w.size() == 2 && w[1] == "off") return LoginRefuseCommand{};
    LoginRefuseCommand command;
    std::size_t status = 0, retry = 0;
    // read_count caps the status at 599 and the explicit test refuses anything below 400, so 404
    // passes and 399 or 600 fail; the retry, when given, must be whole seconds up to a day.
    if (w.size() < 2 || w.size() > 3 || !read_count(w[1], 599, status) || status < 400 ||
        (w.size() == 3 && !read_count(w[2], MAX_SECONDS, retry)))
        return usage("Usage: login-refuse STATUS [RETRY_AFTER_SECONDS] (STATUS 400..599) | login-refuse off");
    command.status = static_cast<int>(status);
    command.retry_after = std::chrono::seconds(retry);
    return command;
}

}  // namespace

ControlCommand parse_control_command(std::string_view line) {
    const Words w = words(line);
    // Commands that take no arguments refuse extra words, except help, which ignores them.
    if (w.empty()) return usage("Empty command");
    const std::string_view name = w[0];
    if (name == "quote") return parse_quote(w);
    if (name == "rate") return parse_rate(w);
    if (name == "push-drop") return parse_push_drop(w);
    if (name == "push-silent") {
        if (w.size() != 1) return usage("Usage: push-silent");
        return PushSilentCommand{};
    }
    if (name == "tws-restart") return parse_tws_restart(w);
    if (name == "tws-link") return parse_tws_link(w);
    if (name == "farm") return parse_farm(w);
    if (name == "slow") return parse_slow(w);
    if (name == "order-unanswered") return parse_unanswered(w);
    if (name == "garble") {
        if (w.size() != 1) return usage("Usage: garble");
        return GarbleCommand{};
    }
    if (name == "accept-drop") {
        AcceptDropCommand command;
        if (!read_seconds(w, command.after)) return usage("Usage: accept-drop SECONDS (0: no more)");
        return command;
    }
    if (name == "hold-client-id") {
        HoldClientIdCommand command;
        if (!read_seconds(w, command.hold)) return usage("Usage: hold-client-id SECONDS (0: free at once)");
        return command;
    }
    if (name == "max-tickers") {
        MaxTickersCommand command;
        // The line count shares the order bound of 100000.
        if (w.size() != 2 || !read_count(w[1], MAX_ORDERS, command.lines)) return usage("Usage: max-tickers N");
        return command;
    }
    if (name == "login-refuse") return parse_login_refuse(w);
    if (name == "counts") {
        if (w.size() != 1) return usage("Usage: counts");
        return CountsCommand{};
    }
    if (name == "help") return HelpCommand{};
    // An unknown name is echoed back with the full usage list.
    return usage("Unknown command " + std::string(name) + " (" + CONTROL_USAGE + ")");
}

}  // namespace quorvane::sim
