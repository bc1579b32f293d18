// Fuzz target for the terminal input decoder: the input is the bytes a
// terminal sends (keys, escape sequences, mouse and focus reports, pastes,
// broken UTF-8).
//
// Checked besides "never crash, never throw":
// - the keys do not depend on how reads cut the bytes: the input fed in
//   pieces (of 1..16 bytes, chosen by byte 0) gives the same keys as the
//   whole input fed at once, before and after the Esc time-out;
// - the reader on a pipe holding the input hands out those same keys;
// - after the time-out nothing is left waiting.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/input_parser.h"
#include "term/input_reader.h"
#include "term/key_event.h"

using namespace quorvane::term;

namespace {

[[noreturn]] void fail(const char* what, const std::vector<KeyEvent>& a, const std::vector<KeyEvent>& b) {
    std::fprintf(stderr, "term_input_fuzz: %s\n", what);
    for (const auto* keys : {&a, &b}) {
        std::string line;
        for (const KeyEvent& key : *keys) line += to_string(key) + " ";
        std::fprintf(stderr, "  [%s]\n", line.c_str());
    }
    std::abort();
}

void append(std::vector<KeyEvent>& to, const std::vector<KeyEvent>& keys) { to.insert(to.end(), keys.begin(), keys.end()); }

// The pipe must take the whole input before anything reads it.
constexpr size_t MAX_INPUT = 60 * 1024;

std::vector<KeyEvent> keys_from_reader(std::string_view bytes) {
    std::vector<KeyEvent> keys;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return keys;
    if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fds[1]);
    InputReader reader(fds[0], 0);
    for (;;) {
        auto result = reader.wait_for_key(1000);
        if (!result.ok() || result->kind != WaitResult::Kind::Key) break;
        keys.push_back(result->key);
    }
    ::close(fds[0]);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > MAX_INPUT) return 0;
    const size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    InputParser whole;
    std::vector<KeyEvent> at_once = whole.feed(bytes);
    const std::vector<KeyEvent> before_timeout = at_once;
    append(at_once, whole.timeout());
    if (whole.pending()) fail("bytes left waiting after the time-out", at_once, {});

    InputParser cut;
    std::vector<KeyEvent> in_pieces;
    for (size_t at = 0; at < bytes.size(); at += piece) append(in_pieces, cut.feed(bytes.substr(at, piece)));
    if (in_pieces != before_timeout) fail("keys differ when the bytes arrive in pieces", before_timeout, in_pieces);
    append(in_pieces, cut.timeout());
    if (in_pieces != at_once) fail("keys differ after the time-out when the bytes arrived in pieces", at_once, in_pieces);

    for (const KeyEvent& key : at_once) (void)to_string(key);

    const std::vector<KeyEvent> read = keys_from_reader(bytes);
    if (read != before_timeout) fail("the reader's keys differ from the decoder's", before_timeout, read);
    return 0;
}
