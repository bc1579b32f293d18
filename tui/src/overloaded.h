// Overloaded: one visitor for std::visit out of several lambdas, one per
// alternative.
#pragma once

namespace quorvane::tui {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace quorvane::tui
