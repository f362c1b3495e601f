/*
 * Checks which environment variables proxy_from_env() picks for a scheme. Each ProxyCase carries
 * its own small environment, which the test hands over as a lookup function, so the variables of
 * the process running the tests have no influence on the outcome.
 */
#include "relay/http_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace glimra::http {
namespace {

struct ProxyCase {
  std::string name;
  std::map<std::string, std::string> env;
  std::string scheme;
  std::string proxy;
  std::string no_proxy;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // object's raw bytes.
  friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class HttpProxyFromEnv : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(HttpProxyFromEnv, PicksTheVariableForTheScheme) {
  const auto& c = GetParam();
  // An absent name gives nullopt and a present but empty one gives "", so the empty_is_unset case
  // really tests the skipping of empty values.
  const EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  const ProxySetting got = proxy_from_env(c.scheme, env);
  EXPECT_EQ(got.proxy, c.proxy);
  EXPECT_EQ(got.no_proxy, c.no_proxy);
}

// The instantiation prefix is left empty. The lambda at the end turns each case's name into the
// test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , HttpProxyFromEnv,
    ::testing::Values(
        ProxyCase{"none", {}, "http", "", ""},
        ProxyCase{"http_lower", {{"http_proxy", "p1"}}, "http", "p1", ""},
        ProxyCase{"http_upper", {{"HTTP_PROXY", "p1"}}, "http", "p1", ""},
        ProxyCase{"lower_wins", {{"http_proxy", "lo"}, {"HTTP_PROXY", "up"}}, "http", "lo", ""},
        ProxyCase{"https_upper", {{"HTTPS_PROXY", "p2"}}, "https", "p2", ""},
        ProxyCase{"https_ignores_http", {{"HTTP_PROXY", "p1"}}, "https", "", ""},
        ProxyCase{"http_ignores_https", {{"https_proxy", "p2"}}, "http", "", ""},
        ProxyCase{"all_lower", {{"all_proxy", "pa"}}, "https", "pa", ""},
        ProxyCase{"all_upper_fallback", {{"ALL_PROXY", "pa"}}, "http", "pa", ""},
        ProxyCase{"scheme_before_all", {{"ALL_PROXY", "pa"}, {"HTTPS_PROXY", "p2"}}, "https", "p2", ""},
        ProxyCase{"empty_is_unset", {{"http_proxy", ""}, {"HTTP_PROXY", "p1"}}, "http", "p1", ""},
        ProxyCase{"no_proxy_upper", {{"NO_PROXY", "localhost,.corp"}}, "http", "", "localhost,.corp"},
        ProxyCase{"no_proxy_lower", {{"no_proxy", "*"}, {"http_proxy", "p"}}, "http", "p", "*"},
        ProxyCase{
            "cgi_ignores_upper_http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil"}}, "http", "", ""},
        ProxyCase{"cgi_keeps_lower_http", {{"REQUEST_METHOD", "GET"}, {"http_proxy", "p"}}, "http", "p", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace glimra::http
