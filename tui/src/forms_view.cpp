/*
 * Draws the order entry and configuration editor popups as term::Paragraph lines built from spans.
 * Each row helper reads the App's form state and returns a Line, and the two render functions
 * stack those lines in a fixed order into the given inner rectangle. Focus decides the styling:
 * the focused text field shows a cursor, and the focused choice pair turns its unchosen option
 * White. Selected options use Black text on a colour background. The colour differs by form and
 * option in the order entry form, and is always Cyan in the editor.
 */
#include "forms_view.h"

#include <fmt/format.h>

#include "term/paragraph.h"
#include "view_style.h"

namespace quorvane::tui {
namespace {

using term::Color;
using term::Line;
using term::Span;
using term::Style;

// Style for the chosen side of a pair: Black bold text on the option's own colour, so BUY shows on
// Green and SELL on Red.
Style chosen(Color background) { return Style{}.with_fg(Color::Black).with_bg(background).with_bold(); }

// Same look as a chosen option on White, so the focused field reads as highlighted rather than as
// plain text.
const Style CURSOR = Style{}.with_fg(Color::Black).with_bg(Color::White).with_bold();

// A text field: the focused one shows its text and the "▌" cursor, the
// others their text padded to `width` in White.
Span text_field(const std::string& text, bool focused, size_t width) {
    // The focused field is not padded, so its span is only as wide as its text plus the cursor.
    // "AAPL" focused takes 5 cells instead of 12, and the labels after it move left.
    if (focused) return Span(text + "▌", CURSOR);
    // Left-aligns and pads to `width`. Longer text is not cut by this format, so it widens the
    // row.
    return Span(fmt::format("{:<{}}", text, width), fg(Color::White));
}

// ---- Order entry ----------------------------------------------------------

Line quote_row(const App& app) {
    const OrderEntry& form = app.order_entry;
    // With no symbol typed there is nothing to look up, so a hint takes the row.
    if (form.symbol.empty()) return Line("  type a symbol, then Tab to Qty", fg(Color::Gray));
    std::vector<Span> spans{Span("  "), Span(form.symbol, fg_bold(Color::Cyan))};
    // Quotes are looked up by the exact symbol text as typed. A symbol missing from the map gives
    // the "no quote yet" row instead of empty prices.
    auto quote = app.state.quotes.find(form.symbol);
    if (quote == app.state.quotes.end()) {
        spans.emplace_back("  no quote yet", fg(Color::Gray));
        return Line(std::move(spans));
    }
    spans.emplace_back("  ");
    // Gray is passed as the colour for the quote's secondary text.
    append_quote_spans(spans, quote->second, Color::Gray);
    return Line(std::move(spans));
}

Line fields_row(const OrderEntry& form) {
    const Style label = fg(Color::Gray);
    // Field widths of 12, 8 and 10 cells keep the labels of unfocused fields at fixed columns.
    return Line({Span("  Symbol ", label), text_field(form.symbol, form.focus == OE_SYMBOL, 12),
                 Span("   Qty ", label), text_field(form.qty, form.focus == OE_QTY, 8),
                 Span("   Price ", label), text_field(form.price, form.focus == OE_PRICE, 10)});
}

// One pair of options: the chosen one on its colour, the other White when
// the pair has the focus, else Gray.
void add_choice(std::vector<Span>& spans, const char* first, Color first_bg, const char* second, Color second_bg,
                bool first_chosen, bool focused) {
    // Only the unchosen option changes with focus. The chosen one keeps its colour either way, so
    // the current choice shows even when the pair is not focused.
    const Style other = fg(focused ? Color::White : Color::Gray);
    spans.emplace_back(first, first_chosen ? chosen(first_bg) : other);
    spans.emplace_back("|", fg(Color::Gray));
    spans.emplace_back(second, first_chosen ? other : chosen(second_bg));
}

Line choices_row(const OrderEntry& form) {
    const Style label = fg(Color::Gray);
    std::vector<Span> spans{Span("  Side ", label)};
    // The first option of each pair is chosen when the form holds the first value. For example,
    // side Sell draws " SELL " on Red and " BUY " in Gray or White.
    add_choice(spans, " BUY ", Color::Green, " SELL ", Color::Red, form.side == OrderSide::Buy, form.focus == OE_SIDE);
    spans.emplace_back("    Type ", label);
    add_choice(spans, " LIMIT ", Color::Yellow, " MARKET ", Color::Yellow, form.order_type == OrderKind::Limit,
               form.focus == OE_TYPE);
    spans.emplace_back("    TIF ", label);
    add_choice(spans, " DAY ", Color::Blue, " GTC ", Color::Blue, form.tif == TimeInForce::Day, form.focus == OE_TIF);
    spans.emplace_back("    ");
    // SEND is always drawn as chosen, in Cyan. It does not depend on form.focus.
    spans.emplace_back(" SEND ", chosen(Color::Cyan));
    return Line(std::move(spans));
}

Line message_row(const std::string& message, const char* help) {
    // A pending message replaces the help line. Once the message is emptied, the key help returns.
    if (!message.empty()) return Line(fmt::format("  {}", message), fg_bold(Color::White));
    return Line(help, fg(Color::Gray));
}

// ---- Configuration editor --------------------------------------------------

// A two-option choice: the chosen option Black on Cyan, the other White
// when focused, DarkGray otherwise.
std::vector<Span> choice_line(const char* label, const char* first, const char* second, bool first_chosen,
                              bool focused) {
    // Unlike the order form, the editor marks every chosen option Black on Cyan, and the unchosen
    // one falls to DarkGray when not focused.
    const Style on = Style{}.with_fg(Color::Black).with_bg(Color::Cyan).with_bold();
    const Style off = fg(focused ? Color::White : Color::DarkGray);
    return {Span(label, fg(Color::Gray)), Span(first, first_chosen ? on : off), Span(" | ", fg(Color::DarkGray)),
            Span(second, first_chosen ? off : on)};
}

// The three themes side by side, the chosen one marked like a choice.
Line theme_line(Theme theme, bool focused) {
    const Style on = Style{}.with_fg(Color::Black).with_bg(Color::Cyan).with_bold();
    const Style off = fg(focused ? Color::White : Color::DarkGray);
    std::vector<Span> spans{Span("  Theme     ", fg(Color::Gray))};
    for (Theme option : {Theme::Dark, Theme::Light, Theme::Mono}) {
        // Dark comes first in the loop, so each later option is preceded by a " | " separator.
        if (option != Theme::Dark) spans.emplace_back(" | ", fg(Color::DarkGray));
        spans.emplace_back(fmt::format(" {} ", theme_name(option)), option == theme ? on : off);
    }
    return Line(std::move(spans));
}

// Width of every editor text field when unfocused, so the "optional" and "empty = off" notes line
// up.
constexpr size_t CFG_FIELD_WIDTH = 42;

Line cfg_text_line(const char* label, const std::string& text, bool focused) {
    return Line({Span(label, fg(Color::Gray)), text_field(text, focused, CFG_FIELD_WIDTH)});
}

}  // namespace

// Six rows from top to bottom: the quote line, a blank, the three text fields, the choice pairs,
// the message or help, and a closing blank.
void render_order_entry(const App& app, const term::Rect& inner, term::Buffer& buf) {
    const OrderEntry& form = app.order_entry;
    term::Paragraph({quote_row(app), Line(), fields_row(form), choices_row(form),
                     message_row(form.message, "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back"), Line()})
        .render(inner, buf);
}

void render_config_editor(const App& app, const term::Rect& inner, term::Buffer& buf) {
    const ConfigEditor& editor = app.config_editor;
    // The broker choice decides which connection fields appear. The rows after them are drawn in
    // either case.
    const bool dxtrade = editor.broker == BrokerType::DxTrade;
    const int focus = editor.focus;

    std::vector<Span> broker = choice_line("  Broker    ", " dxTrade ", " IBKR ", dxtrade, focus == CFG_BROKER);
    broker.emplace_back("   ←→/Space:toggle", fg(Color::Gray));

    std::vector<Line> lines;
    lines.emplace_back();
    lines.emplace_back(std::move(broker));
    lines.emplace_back();
    if (dxtrade) {
        lines.push_back(cfg_text_line("  URL       ", editor.url, focus == CFG_URL));
        lines.push_back(cfg_text_line("  Username  ", editor.username, focus == CFG_USERNAME));
        // One star per byte: the length shows, the secret does not.
        lines.push_back(cfg_text_line("  Password  ", std::string(editor.password.size(), '*'), focus == CFG_PASSWORD));
    } else {
        lines.push_back(cfg_text_line("  Gateway   ", editor.gateway, focus == CFG_GATEWAY));
        lines.push_back(cfg_text_line("  Client ID ", editor.client_id, focus == CFG_CLIENT_ID));
        // IBKR has two fields to dxTrade's three, so a blank line keeps Account and the rows below
        // on the same screen rows for both brokers.
        lines.emplace_back();
    }
    lines.emplace_back();
    Line account = cfg_text_line("  Account   ", editor.account, focus == CFG_ACCOUNT);
    account.spans.emplace_back("  optional", fg(Color::DarkGray));
    lines.push_back(std::move(account));
    // The question is Allow live, but the first option is "No". Passing the negated flag makes
    // "No" chosen when live trading is off; Reconnect below works the same way.
    lines.emplace_back(choice_line("  Allow live", " No  ", " Yes", !editor.allow_live, focus == CFG_ALLOW_LIVE));
    lines.emplace_back(
        choice_line("  Reconnect ", " No  ", " Yes", !editor.auto_reconnect, focus == CFG_AUTO_RECONNECT));
    Line debug_log = cfg_text_line("  Debug log ", editor.debug_log, focus == CFG_DEBUG_LOG);
    debug_log.spans.emplace_back("  empty = off", fg(Color::DarkGray));
    lines.push_back(std::move(debug_log));
    lines.push_back(theme_line(editor.theme, focus == CFG_THEME));
    lines.emplace_back();
    lines.push_back(message_row(editor.message, "  Tab:next field   Enter:save   Esc:cancel"));
    term::Paragraph(std::move(lines)).render(inner, buf);
}

}  // namespace quorvane::tui
