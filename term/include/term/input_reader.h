// InputReader: waits for the next key on a terminal input descriptor, or
// for any of several wake descriptors (for example the eventfds of the
// program's channels), whichever comes first, with a time limit.
#pragma once

#include <deque>
#include <span>

#include "term/input_parser.h"
#include "term/io_result.h"
#include "term/key_event.h"

namespace quorvane::term {

struct WaitResult {
    enum class Kind {
        Key,      // `key` holds the key
        Woken,    // a wake descriptor became readable, or a signal (resize) came
        Timeout,  // nothing within the time limit
    };
    Kind kind = Kind::Timeout;
    KeyEvent key;

    bool operator==(const WaitResult&) const = default;
};

class InputReader {
public:
    // `fd` must stay open while the reader is used. A lone Esc is reported
    // after `esc_timeout_ms` without a following byte.
    explicit InputReader(int fd, int esc_timeout_ms = 30) : fd_(fd), esc_timeout_ms_(esc_timeout_ms) {}

    // Returns at most one key per call; keys that arrived together are kept
    // for the next calls, which return them at once. `timeout_ms` < 0 waits
    // without limit. A wake descriptor is not read: its owner resets it
    // (otherwise the next call returns Woken at once). Negative descriptors
    // are ignored. Fails when the input is closed or unreadable.
    IoResult<WaitResult> wait_for_key(int timeout_ms, std::span<const int> wake_fds = {});

private:
    int fd_;
    int esc_timeout_ms_;
    InputParser parser_;
    std::deque<KeyEvent> queue_;
};

}  // namespace quorvane::term
