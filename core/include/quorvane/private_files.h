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

// What making one written file private found.
struct Tightened {
    // The file was readable or writable by its group or others before (the
    // caller says so once: status line and debug log).
    bool was_open_to_others = false;
    std::error_code error;
};

// Makes an open file private (mode 0600) when it is a regular file this
// user owns; anything else (a terminal, /dev/null, another user's file) is
// left exactly as it is. Works on the descriptor, so the file checked is the
// file written.
Tightened make_fd_private(int fd);

// The same by path, for files the program writes through a library (the
// order log's database and its -wal and -shm companions). A path that does
// not exist is not an error; symbolic links are not followed.
Tightened make_file_private(const std::filesystem::path& file);

// True when the file's permission bits let its group or others read it.
// False when the file cannot be examined.
bool readable_by_others(const std::filesystem::path& file);

}  // namespace quorvane
