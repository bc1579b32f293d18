#include "dxtrade/login.h"

#include <nlohmann/json.hpp>

#include "dxtrade/header_sets.h"
#include "dxtrade/secrets.h"
#include "quorvane/json.h"

namespace quorvane::dxtrade {

std::string trim_base_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

std::string scrape_csrf(std::string_view page) {
    constexpr std::string_view NAME = R"(name="csrf")";
    constexpr std::string_view CONTENT = R"(content=")";
    std::size_t name = page.find(NAME);
    if (name == std::string_view::npos) return "";
    std::size_t content = page.find(CONTENT, name + NAME.size());
    if (content == std::string_view::npos) return "";
    std::size_t start = content + CONTENT.size();
    std::size_t end = page.find('"', start);
    if (end == std::string_view::npos) return "";
    return std::string(page.substr(start, end - start));
}

namespace {

bool login_succeeded(const Json& answer) {
    try {
        static const Json::json_pointer SUCCESSFUL("/loginInfoTO/successful");
        if (!answer.contains(SUCCESSFUL)) return false;
        const Json& flag = answer.at(SUCCESSFUL);
        return flag.is_boolean() && flag.get<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Result<WebSession> log_in(std::shared_ptr<HttpClient> client, std::string base_url, std::string_view username,
                          std::string_view password) {
    WebSession session;
    session.client = std::move(client);
    session.base_url = std::move(base_url);

    auto page = session.client->send("GET", session.base_url, login_page_headers());
    if (!page.ok()) return page.take_error();
    if (page->is_error()) return status_error(*page);
    session.jar.merge_from_response(page->set_cookies);
    session.csrf_token = scrape_csrf(page->body);

    const std::string url = session.base_url + "/api/auth/login";
    nlohmann::json body;
    body["password"] = password;
    body["username"] = username;
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto answer = session.client->send("POST", url, login_headers(session.base_url, session.jar.to_header_string()),
                                       text);
    if (!answer.ok()) return answer.take_error();
    if (answer->is_error()) return status_error(*answer);
    session.jar.merge_from_response(answer->set_cookies);

    auto parsed = parse_json(answer->body);
    if (!parsed.ok()) return Error::io("Failed to read JSON: " + parsed.error().message());
    if (!login_succeeded(*parsed)) {
        std::string pretty = parsed->dump(2, ' ', false, Json::error_handler_t::replace);
        return Error::login(scrub("Login failed: " + pretty));
    }
    return session;
}

}  // namespace quorvane::dxtrade
