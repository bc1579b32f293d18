#include "debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "home_dir.h"
#include "quorvane/debug.h"
#include "quorvane/private_files.h"

namespace quorvane::tui {
namespace {

// The process-wide sink: one mutex guarding an optional open file.
struct DebugLog {
    std::mutex mutex;
    int fd = -1;               // GUARDED_BY(mutex)
    uint64_t generation = 1;   // GUARDED_BY(mutex)
};

DebugLog& debug_log() {
    static DebugLog log;
    return log;
}

}  // namespace

std::string expand_home(const std::string& path) {
    if (path.rfind("~/", 0) == 0) return home_dir_or_dot() + "/" + path.substr(2);
    return path;
}

void init_debug_log(const std::string& raw_path) {
    const std::filesystem::path path = expand_home(raw_path);
    // The log receives order payloads and the platform's answers: private
    // to the user, in folders of its own that are private too.
    if (path.has_parent_path()) (void)create_private_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    DebugLog& log = debug_log();
    std::lock_guard lock(log.mutex);
    if (log.fd >= 0) ::close(log.fd);
    log.fd = fd;
    ++log.generation;
}

void log_debug(std::string_view line) {
    DebugLog& log = debug_log();
    std::lock_guard lock(log.mutex);
    if (log.fd < 0) return;
    // Lines quote symbols, error texts and answers from the network: written
    // in visible form, so `tail -f` on the log never runs a server's escape
    // sequences.
    const std::string visible = visible_line(line);
    [[maybe_unused]] auto written = ::write(log.fd, visible.data(), visible.size());
}

DebugLogState debug_log_state() {
    DebugLog& log = debug_log();
    std::lock_guard lock(log.mutex);
    return DebugLogState{log.fd, log.generation};
}

}  // namespace quorvane::tui
