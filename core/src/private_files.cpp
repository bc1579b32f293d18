/*
 * Keeps files and folders owner-only. Missing folders are created as 0700, a regular file owned by
 * the user is narrowed to 0600 when group or others hold any bit, and a check reports whether
 * group or others may read a path.
 */
#include "quorvane/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvane {

std::error_code create_private_directories(const std::filesystem::path& dir) {
    std::error_code error;
    // An existing folder is accepted as it is, and its mode is neither checked nor changed.
    if (dir.empty() || std::filesystem::is_directory(dir, error)) return {};
    // The missing folders, innermost first.
    std::vector<std::filesystem::path> missing;
    // For a/b/c with only a present, missing holds a/b/c then a/b, and the loop below creates them
    // in reverse.
    for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
        if (std::filesystem::exists(at, error)) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // mkdir's mode is cut by the umask, which only takes bits away, so
        // the folder is never more open than 0700; chmod gives back owner
        // bits an unusual umask removed.
        if (::mkdir(it->c_str(), 0700) != 0) {
            // A folder created by someone else in between is not an error.
            if (errno == EEXIST && std::filesystem::is_directory(*it, error)) continue;
            return std::error_code(errno, std::generic_category());
        }
        ::chmod(it->c_str(), 0700);
    }
    if (!std::filesystem::is_directory(dir, error)) {
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

namespace {

constexpr mode_t OPEN_TO_OTHERS = S_IRWXG | S_IRWXO;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

Tightened make_fd_private(int fd) {
    Tightened result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = last_error();
        return result;
    }
    // Other file types and files with another owner are left alone and reported as untouched,
    // without an error.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return result;
    if ((info.st_mode & OPEN_TO_OTHERS) == 0) return result;
    result.was_open_to_others = true;
    if (::fchmod(fd, 0600) != 0) result.error = last_error();
    return result;
}

Tightened make_file_private(const std::filesystem::path& file) {
    // O_NOFOLLOW makes a symlink fail to open instead of changing its target, and O_NONBLOCK keeps
    // a FIFO from blocking the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Tightened result;
        // A file that does not exist is not an error.
        if (errno != ENOENT) result.error = last_error();
        return result;
    }
    Tightened result = make_fd_private(fd);
    ::close(fd);
    return result;
}

bool readable_by_others(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return false;
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace quorvane
