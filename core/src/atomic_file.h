// Replacing a file's whole content atomically: the new text goes to a
// temporary file in the same directory, is flushed to disk and then renamed
// over the target, so a failure or a crash part-way leaves either the old
// or the new file, never a partial one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Writes `content` to `path`. An existing file keeps its permission bits; a
// new one is created private to the user (0600). A symbolic link at `path`
// is followed, so the link stays and its target is replaced. Returns the
// operating system's error text on failure; the temporary file is removed.
std::optional<std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace quorvane
