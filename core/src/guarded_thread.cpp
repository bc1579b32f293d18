/*
 * Helpers for named worker threads: turning an exception that escaped a thread into an IO error,
 * naming the calling thread for the kernel, and building the IO error for a thread that could not
 * be started.
 */
#include "quorvane/guarded_thread.h"

#include <pthread.h>

#include <fmt/format.h>

namespace quorvane {

Error thread_failure(std::string_view name, std::exception_ptr exception) {
    std::string what = "unknown exception";
    try {
        // A null pointer skips the rethrow, so the text stays "unknown exception", as it does for
        // an exception not derived from std::exception.
        if (exception) std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    return Error::io(fmt::format("{} thread failed: {}", name, what));
}

void name_this_thread(std::string_view name) noexcept {
    // The kernel keeps 15 bytes and a terminating zero.
    char buffer[16] = {};
    name.copy(buffer, sizeof buffer - 1);
    pthread_setname_np(pthread_self(), buffer);
}

namespace detail {

Error spawn_failure(std::string_view name, std::string_view reason) {
    return Error::io(fmt::format("Failed to spawn {} thread: {}", name, reason));
}

}  // namespace detail
}  // namespace quorvane
