// Fuzz target for the configuration reader: the input is the text of a
// config.toml. Besides "never crash, never throw", a configuration that
// loads must save and load back to the same configuration (the editor and
// the move of credentials into the keyring rewrite the file, and a rewrite
// must not change what the program does). The credentials are the one
// intended difference: they are read but never written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvane/config.h"

using namespace quorvane;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "config_read_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

bool has_nan(const Config& config) {
    for (const HotkeyBinding& binding : config.hotkeys) {
        if ((binding.quantity && std::isnan(*binding.quantity)) ||
            (binding.price_offset && std::isnan(*binding.price_offset))) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto config = Config::load_from_string(input);
    if (!config.ok()) {
        if (config.error().message().empty()) fail("a refused configuration without a reason", std::string(input));
        return 0;
    }
    auto text = config->to_toml();
    if (!text.ok()) fail("a configuration that loaded cannot be written", text.error().message());
    auto again = Config::load_from_string(*text);
    if (!again.ok()) fail("the written configuration does not load", *text + "\n" + again.error().message());
    if (again->broker.username || again->broker.password) fail("credentials were written", *text);
    auto rewritten = again->to_toml();
    if (!rewritten.ok() || *rewritten != *text) fail("the configuration changed in a save and load", *text);
    Config expected = *config;
    expected.broker.username.reset();
    expected.broker.password.reset();
    // A NaN quantity never equals itself; the text comparison above covers it.
    if (!(*again == expected) && !has_nan(expected)) fail("the configuration changed in a save and load", *text);
    return 0;
}
