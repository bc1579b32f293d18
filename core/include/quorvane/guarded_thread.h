// Starting threads that nothing escapes. Every thread of the program (the
// connection thread, the order logger, each connector thread) runs its body
// inside a catch-all: an exception that leaves the body becomes an Error
// handed to the thread's own failure path (an error event, a result, or
// simply the channel closing as the thread ends), never std::terminate.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "quorvane/result.h"

namespace quorvane {

// Io error "{name} thread failed: {what}" for an exception that escaped a
// thread's body ("unknown exception" when it is no std::exception).
Error thread_failure(std::string_view name, std::exception_ptr exception);

// Names the calling thread for ps, top and debuggers (the first 15 bytes).
void name_this_thread(std::string_view name) noexcept;

namespace detail {
// Io error "Failed to spawn {name} thread: {reason}".
Error spawn_failure(std::string_view name, std::string_view reason);
}  // namespace detail

// Starts a thread named `name` that runs `body()`. When `body` throws,
// `on_failure(Error)` runs on that thread with thread_failure(...); anything
// on_failure throws in turn is dropped. Both callables are moved into the
// thread and destroyed there when it ends (so captured channel senders close
// then). Returns the thread, which the caller detaches or joins, or the
// spawn error when the system refuses a thread.
template <typename Body, typename OnFailure>
Result<std::thread> start_guarded_thread(std::string name, Body body, OnFailure on_failure) {
    try {
        return std::thread([name, body = std::move(body), on_failure = std::move(on_failure)]() mutable noexcept {
            name_this_thread(name);
            try {
                body();
            } catch (...) {
                try {
                    on_failure(thread_failure(name, std::current_exception()));
                } catch (...) {
                    // Nothing is left to report to: the body's failure path failed too.
                }
            }
        });
    } catch (const std::system_error& e) {
        return detail::spawn_failure(name, e.code().message());
    } catch (const std::exception& e) {
        return detail::spawn_failure(name, e.what());
    }
}

// The same without a failure path: an escaping exception just ends the thread.
template <typename Body>
Result<std::thread> start_guarded_thread(std::string name, Body body) {
    return start_guarded_thread(std::move(name), std::move(body), [](const Error&) {});
}

}  // namespace quorvane
