// Styled text: a Span is a piece of text in one style; a Line is a row of
// spans with an optional alignment inside the width it is drawn into.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "term/style.h"

namespace quorvane::term {

struct Span {
    std::string text;
    Style style;

    Span() = default;
    Span(std::string t, Style s = {}) : text(std::move(t)), style(s) {}
    Span(const char* t, Style s = {}) : text(t), style(s) {}

    bool operator==(const Span&) const = default;
};

enum class Alignment { Left, Center, Right };

struct Line {
    std::vector<Span> spans;
    std::optional<Alignment> alignment;
    // Applied under every span's own style.
    Style style;

    Line() = default;
    Line(std::vector<Span> s) : spans(std::move(s)) {}
    Line(std::string text, Style s = {}) : spans{Span(std::move(text), s)} {}
    Line(const char* text, Style s = {}) : spans{Span(text, s)} {}

    Line aligned(Alignment a) const { Line l = *this; l.alignment = a; return l; }

    // Display width in cells.
    size_t width() const;

    bool operator==(const Line&) const = default;
};

}  // namespace quorvane::term
