/*
 * Returns $HOME when set and valid UTF-8; unset or invalid gives ".".
 */
#include "home_dir.h"

#include <cstdlib>

#include "utf8/utf8.h"

namespace quorvane::tui {

std::string home_dir_or_dot() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !utf8::is_valid(home)) return ".";
    return home;
}

}  // namespace quorvane::tui
