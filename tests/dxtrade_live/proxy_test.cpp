// The proxy taken from the environment: the first usable variable of
// ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy
// carries every HTTP request of the session, plain and TLS alike.
#include "dxtrade_live/forward_proxy.h"
#include "dxtrade_live/live_fixture.h"

namespace quorvane::dxtrade::live {
namespace {

TEST(Proxy, TheHttpsVariableCarriesPlainHttpTooAndTheLaterOneIsUnused) {
    ForwardProxy chosen;
    ForwardProxy ignored;
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    {
        auto options = options_for({}, environment({{"HTTPS_PROXY", chosen.url()}, {"http_proxy", ignored.url()}}));
        auto handle = logged_in_handle(sim, options);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(handle->search_symbol("AAPL").ok());
    }
    const std::string base = sim.dxtrade_url();
    EXPECT_THAT(chosen.request_lines(),
                ::testing::ElementsAre("GET " + base + "/ HTTP/1.1", "POST " + base + "/api/auth/login HTTP/1.1",
                                       "GET " + base + "/api/suggest?text=AAPL HTTP/1.1"));
    EXPECT_TRUE(ignored.request_lines().empty());
    EXPECT_EQ(requests(sim, "/api/suggest").size(), 1u);
}

TEST(Proxy, HttpsGoesThroughATunnelWithTheCertificateStillChecked) {
    ForwardProxy proxy;
    TlsSim tls;
    SimServer sim(tls.options());
    ASSERT_TRUE(sim.start());
    const std::string authority = "127.0.0.1:" + std::to_string(sim.dxtrade_port());
    {
        // An unusable value first: skipped.
        auto options = options_for(tls.certificates.ca_file,
                                   environment({{"ALL_PROXY", "http://[broken"}, {"all_proxy", proxy.url()}}));
        auto handle = logged_in_handle(sim, options);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(handle->search_symbol("MSFT").ok());
    }
    auto lines = proxy.request_lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line, "CONNECT " + authority + " HTTP/1.1");
    EXPECT_EQ(requests(sim, "/api/suggest").size(), 1u);

    // Through the same tunnel, a server the client does not trust is refused.
    auto untrusted = connect(config_for(sim.dxtrade_url()), credentials(),
                             options_for({}, environment({{"ALL_PROXY", proxy.url()}})));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_THAT(untrusted.error().message(), ::testing::HasSubstr("certificate"));
}

}  // namespace
}  // namespace quorvane::dxtrade::live
