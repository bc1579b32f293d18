// Small pieces shared by the screen and the forms: style shorthands and the
// quote's "Bid … Ask … Last …" spans.
#pragma once

#include <vector>

#include "quorvane/types.h"
#include "term/color.h"
#include "term/style.h"
#include "term/text.h"

namespace quorvane::tui {

inline term::Style fg(term::Color color) { return term::Style{}.with_fg(color); }
inline term::Style fg_bold(term::Color color) { return term::Style{}.with_fg(color).with_bold(); }
inline term::Style on(term::Color foreground, term::Color background) {
    return term::Style{}.with_fg(foreground).with_bg(background);
}

// For each of bid, ask and last that the quote has: its label in
// `label_color`, the price with two decimals (bid Green bold, ask Red bold,
// last White) and two blanks.
void append_quote_spans(std::vector<term::Span>& spans, const PriceQuote& quote, term::Color label_color);

}  // namespace quorvane::tui
