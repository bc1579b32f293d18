// The home directory as the program uses it for its files: $HOME when set
// and valid UTF-8, else "." (the working directory).
#pragma once

#include <string>

namespace quorvane::tui {

std::string home_dir_or_dot();

}  // namespace quorvane::tui
