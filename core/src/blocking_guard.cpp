/*
 * Reports calls that may block when they run on a thread marked as non-blocking. The mark is per
 * thread; may_block reads it and passes the description to the installed handler, or else to the
 * default, which logs a debug line and aborts when QUORVANE_STRICT_THREADS is set.
 */
#include "quorvane/blocking_guard.h"

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "quorvane/debug.h"

namespace quorvane {
namespace {

thread_local bool marked_thread = false;
std::atomic<BlockingViolationHandler> violation_handler{nullptr};

void default_violation(const char* what) {
    debug_line(fmt::format("[threads] blocking call on the screen thread: {}", what));
    if (std::getenv("QUORVANE_STRICT_THREADS") != nullptr) std::abort();
}

}  // namespace

void mark_non_blocking_thread(bool marked) { marked_thread = marked; }

bool on_non_blocking_thread() { return marked_thread; }

void may_block(const char* what) {
    if (!marked_thread) return;
    BlockingViolationHandler handler = violation_handler.load();
    (handler ? handler : default_violation)(what);
}

void set_blocking_violation_handler(BlockingViolationHandler handler) { violation_handler.store(handler); }

}  // namespace quorvane
