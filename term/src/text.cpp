/*
 * Measures a Line's display width as the sum of its spans' widths.
 */
#include "term/text.h"

#include "term/width.h"

namespace quorvane::term {

size_t Line::width() const {
    size_t total = 0;
    for (const auto& span : spans) total += display_width(span.text);
    return total;
}

}  // namespace quorvane::term
