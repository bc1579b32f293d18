#include "server/control_command.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quorvane::sim {
namespace {

// Highest pace the command takes; the command line's --quote-rate has the same.
constexpr double MAX_RATE = 100000.0;

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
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
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

ControlParseError usage(std::string_view what) {
    return {std::string(what)};
}

}  // namespace

ControlCommand parse_control_command(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) return usage("Empty command");
    if (w[0] == "quote") {
        if (w.size() != 4) return usage("Usage: quote SYMBOL BID ASK");
        QuoteCommand command;
        command.symbol = std::string(w[1]);
        if (!read_number(w[2], command.bid) || !read_number(w[3], command.ask))
            return usage("Usage: quote SYMBOL BID ASK (prices as decimals)");
        return command;
    }
    if (w[0] == "rate") {
        RateCommand command;
        if (w.size() != 2 || !read_number(w[1], command.steps_per_second) || command.steps_per_second < 0.0 ||
            command.steps_per_second > MAX_RATE)
            return usage("Usage: rate STEPS_PER_SECOND (0..100000)");
        return command;
    }
    return usage("Unknown command " + std::string(w[0]) + " (quote, rate)");
}

}  // namespace quorvane::sim
