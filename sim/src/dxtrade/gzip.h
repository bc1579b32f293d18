// gzip compression of answer bodies (RFC 1952), for clients that accept it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::sim {

// The gzip form of `data`; nothing when zlib fails.
std::optional<std::string> gzip_compress(std::string_view data);

// True when an Accept-Encoding value lists gzip with a non-zero weight.
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace quorvane::sim
