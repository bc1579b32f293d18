// A check that the screen's thread never blocks. The terminal program marks
// its main thread; every operation that may wait on the network, the keyring
// or another process (an HTTP request, a socket read or write, a keyring
// call, a blocking channel receive) calls may_block() first. On a marked
// thread that is a bug: the screen would freeze while the call waits.
//
// What happens then is chosen at run time: with QUORVANE_STRICT_THREADS set
// (the end-to-end tests set it) the process aborts, so the bug cannot pass
// unseen; otherwise one line per call site goes to standard error. Unmarked
// threads pay one thread-local load.
#pragma once

namespace quorvane {

// Marks (or unmarks) the calling thread as one that must never block.
void mark_non_blocking_thread(bool marked = true);

// True when the calling thread is marked.
bool on_non_blocking_thread();

// Called by every operation that may block, naming it ("HTTP request",
// "keyring read" …).
void may_block(const char* what);

// Replaces what a violation does (for tests); nullptr restores the default.
using BlockingViolationHandler = void (*)(const char* what);
void set_blocking_violation_handler(BlockingViolationHandler handler);

}  // namespace quorvane
