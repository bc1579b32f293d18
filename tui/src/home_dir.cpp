#include "home_dir.h"

#include <cstdlib>

#include "quorvane/utf8.h"

namespace quorvane::tui {

std::string home_dir_or_dot() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) return ".";
    return home;
}

}  // namespace quorvane::tui
