// DxTradeHandle: the BrokerHandle of a DXtrade session. Every operation is
// one or two calls to the platform's REST API with the API header set and
// the session's cookies, made on the calling thread; the effects (orders,
// positions, locates) come back through the push channel.
//
// Shared between the main loop and any other thread: the cookie jar and the
// account id sit behind their own mutexes, and the HTTP client serialises
// its requests. Only the account switch holds the jar's lock across a
// request, and it lets go of it before it takes the account id's: no path
// holds both.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dxtrade/cookie_jar.h"
#include "dxtrade/header_sets.h"
#include "dxtrade/http_client.h"
#include "dxtrade/push_snapshot.h"
#include "quorvane/broker.h"

namespace quorvane::dxtrade {

// What connect hands the handle.
struct HandleSetup {
    std::string base_url;  // without trailing "/"
    std::string csrf_token;
    std::string tracking_id;
    std::optional<std::string> default_stock_route;
    std::shared_ptr<HttpClient> client;
    CookieJar jar;
    std::optional<std::string> account_id;
    bool allow_live = false;
    // Lists the push channel delivered; null: none are kept (empty answers).
    std::shared_ptr<PushSnapshot> snapshot;
};

class DxTradeHandle final : public BrokerHandle {
public:
    explicit DxTradeHandle(HandleSetup setup);

    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_key) override;
    Result<std::string> close_position(const std::string& position_ref, const std::string& symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& text) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    // A switch the platform refuses (status 400 or above) is an Http error
    // and keeps the account id, so no order goes to an account the platform
    // did not switch to.
    Status switch_account(const std::string& account_id) override;
    Status subscribe_quotes(const std::vector<std::string>& symbols) override;
    // The lists the push channel last delivered for the current account.
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    std::string broker_name() const override { return "dxtrade"; }
    Status request_order_history(int64_t from_ms, int64_t to_ms) override;
    Status request_short_locate(const std::string& symbol, int64_t quantity) override;
    Status accept_short_locate(const std::string& request_id) override;
    Status decline_short_locate(const std::string& request_id) override;

    // The 16 API headers, the jar read under its lock.
    HeaderList auth_headers() const;

    std::optional<std::string> account_id() const;
    const std::string& base_url() const { return base_url_; }
    const std::string& tracking_id() const { return tracking_id_; }
    const std::optional<std::string>& default_stock_route() const { return default_stock_route_; }
    bool allow_live() const { return allow_live_; }

private:
    // The pre-check and the order POST with the same body; the pre-check
    // only informs.
    Result<std::string> submit_order(const OrderRequest& order) override;

    // One API request; error statuses come back as responses.
    Result<HttpResponse> api(std::string_view method, const std::string& url,
                             const std::optional<std::string>& body = std::nullopt);
    // One API request whose answer text is the result (Http on an error status).
    Result<std::string> api_text(std::string_view method, const std::string& url,
                                 const std::optional<std::string>& body = std::nullopt);
    // One subscription PUT; the outcome is only logged (debug).
    void subscription_put(const std::string& url, const std::string& body, std::string_view tag,
                          std::string_view what);
    // One of the short-locate POSTs ("issue", "accept", "decline"); a
    // failure reads "Short locate {what} failed: {error}".
    Status short_locate_post(const std::string& url, std::string_view what);

    const std::string base_url_;
    const std::string csrf_token_;
    const std::string tracking_id_;
    const std::optional<std::string> default_stock_route_;
    const std::shared_ptr<HttpClient> client_;
    const bool allow_live_;
    const std::shared_ptr<PushSnapshot> snapshot_;

    mutable std::mutex jar_mutex_;
    CookieJar jar_;  // GUARDED_BY(jar_mutex_)
    mutable std::mutex account_mutex_;
    std::optional<std::string> account_id_;  // GUARDED_BY(account_mutex_)
};

}  // namespace quorvane::dxtrade
