// One HTTP request and its answer as the DXtrade front sees them: plain
// values with the header list in the order received, so the routing code and
// its tests need no network library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::sim {

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;     // "GET", "POST", ...
    std::string target;     // as on the request line: path and query
    std::string path;       // target before "?"; not decoded
    NameValues query;       // decoded name/value pairs, in order
    NameValues headers;     // in the order received, names as sent
    std::string body;
    std::uint64_t connection = 0;
    bool tls = false;

    // First header of that name (names compare without case), if any.
    std::optional<std::string> header(std::string_view name) const;
    // First query parameter of that name (exact), if any.
    std::optional<std::string> query_value(std::string_view name) const;
    // Value of the named cookie across every Cookie header, if any.
    std::optional<std::string> cookie(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    NameValues headers;     // Content-Length is added by the transport
    std::string body;
    std::chrono::milliseconds delay{0};  // how long the transport waits before answering
    // The transport sends nothing for this request and keeps the connection
    // open, as a platform that hangs does.
    bool never_answer = false;

    static HttpResponse json(int status, std::string body);
    static HttpResponse text(int status, std::string content_type, std::string body);
};

}  // namespace quorvane::sim
