/*
 * Writes a file's new content through a uniquely named temporary sibling that is filled, flushed,
 * closed and then renamed over the target, after which the directory is synced. TempFile owns the
 * descriptor and the temporary name for the whole sequence, so every early return closes and
 * deletes the temporary file. Only after a successful rename does keep() stop that deletion. A
 * symbolic link is resolved first, so the rename replaces the link's target and the link itself
 * stays.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {

namespace {

std::string os_error(int code) { return std::system_category().message(code); }

// Closes and removes the temporary file unless released after the rename.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // close() sets fd_ to -1, so the descriptor is never closed twice; keep() empties the path, so
    // nothing is unlinked once the rename has moved the file to its real name.
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor; returns errno on failure, 0 on success.
    int close() {
        // fd_ is cleared even when close fails, so the destructor does not try the same descriptor
        // again.
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }
    void keep() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

// write may accept fewer bytes than asked, so the loop resumes at the rest: for 10 bytes with a
// first write of 4, the next call gets the remaining 6. EINTR is retried; any other failure
// returns its errno, and success returns 0.
int write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The file the content really belongs to: a symbolic link's target.
std::filesystem::path resolve_target(const std::filesystem::path& path) {
    std::error_code error;
    // A path that is not a link, or whose check fails, is used as given; a failed canonicalisation
    // also falls back to the original path.
    if (!std::filesystem::is_symlink(path, error)) return path;
    auto target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target;
}

// Makes the rename itself durable. Failures only weaken durability, not
// correctness, so they are not reported.
void sync_directory(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, so the current directory is synced.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path target = resolve_target(path);
    const std::filesystem::path dir = target.parent_path();
    // The temporary file sits in the target's own directory, so the rename never crosses file
    // systems; for "config.toml" the pattern is ".config.toml.tmpXXXXXX", and mkostemp replaces
    // the six X's.
    std::string pattern = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    TempFile temp(fd, pattern);

    struct stat existing {};
    // Only an existing target's permission bits are copied; when stat fails, the temporary file
    // keeps the 0600 mode that mkostemp creates it with.
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(temp.fd(), existing.st_mode & 07777) != 0) {
        return os_error(errno);
    }
    if (int code = write_all(temp.fd(), content)) return os_error(code);
    // The data is flushed before the rename, so the new name never points at content still held
    // only in memory.
    if (::fsync(temp.fd()) != 0) return os_error(errno);
    if (int code = temp.close()) return os_error(code);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return os_error(errno);
    temp.keep();
    sync_directory(dir);
    return std::nullopt;
}

}  // namespace quorvane
