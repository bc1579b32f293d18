/*
 * Builds the quote's coloured spans from its optional bid, ask and last prices.
 */
#include "view_style.h"

#include <fmt/format.h>

namespace quorvane::tui {

void append_quote_spans(std::vector<term::Span>& spans, const PriceQuote& quote, term::Color label_color) {
    auto add = [&](const char* label, std::optional<double> value, term::Style style) {
        // A missing price adds neither its label nor its two trailing blanks, so it leaves no gap.
        if (!value) return;
        spans.emplace_back(label, fg(label_color));
        spans.emplace_back(fmt::format("{:.2f}", *value), style);
        spans.emplace_back("  ");
    };
    add("Bid ", quote.bid, fg_bold(term::Color::Green));
    add("Ask ", quote.ask, fg_bold(term::Color::Red));
    add("Last ", quote.last, fg(term::Color::White));
}

}  // namespace quorvane::tui
