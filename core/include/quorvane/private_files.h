// Files and folders the program creates hold trading data (orders, the
// debug log with order payloads and answers) or, for a while, the password:
// they are made private to the user, whatever the process's umask.
#pragma once

#include <filesystem>
#include <system_error>

namespace quorvane {

// Mode of every file the program creates, and of every folder.
inline constexpr std::filesystem::perms PRIVATE_FILE_MODE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;                  // 0600
inline constexpr std::filesystem::perms PRIVATE_DIR_MODE = std::filesystem::perms::owner_all;  // 0700

// Creates `dir` and its missing ancestors, each new one with mode 0700.
// Folders that exist already are left as they are (they may be shared,
// like ~/.local). Returns the first error; none when all exist.
std::error_code create_private_directories(const std::filesystem::path& dir);

// True when the file's permission bits let its group or others read it.
// False when the file cannot be examined.
bool readable_by_others(const std::filesystem::path& file);

}  // namespace quorvane
