/*
 * Checks the URL helpers through their results: parse_url's normal form or refusal, resolve_url
 * applied to a base, and same_origin. Two parameterised suites pair an input with the expected
 * href, where an empty optional means no URL may come back. The plain tests cover what an href
 * does not show, namely host, port and credentials, along with inputs whose result must survive a
 * second parse.
 */
#include "relay/http_url.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace glimra::http {
namespace {

struct ParseCase {
  std::string in;
  std::optional<std::string> href;  // nothing: does not parse
  // GoogleTest finds this by argument-dependent lookup and prints the input for a failing case;
  // without it the struct would show up as raw bytes.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.in; }
};

class HttpUrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HttpUrlParse, SerialisesTheNormalForm) {
  const auto got = parse_url(GetParam().in);
  // Stops the test when only one side holds a value, so the expected href is dereferenced below
  // only when it exists.
  ASSERT_EQ(got.has_value(), GetParam().href.has_value()) << GetParam().in;
  if (got) {
    EXPECT_EQ(got->href, *GetParam().href);
  }
}

// The empty first argument leaves the suite without a name prefix. Among the numeric hosts,
// "0x7F.1" gives 127 for the first byte and lets the last number fill the other three, hence
// 127.0.0.1. "%33%33" decodes to "33", a single number for the whole address, hence 0.0.0.33.
// "a%2520b" is decoded once, to "a%20b", and the remaining percent sign makes the host invalid.
INSTANTIATE_TEST_SUITE_P(
    , HttpUrlParse,
    ::testing::Values(
        ParseCase{"http://example.com", "http://example.com/"},
        ParseCase{"HTTP://EXAMPLE.com:80/a/../b", "http://example.com/b"},
        ParseCase{"https://h:443/x?q=1#f", "https://h/x?q=1#f"},
        ParseCase{"http://h:8080/", "http://h:8080/"}, ParseCase{"  http://h/p\t\n  ", "http://h/p"},
        ParseCase{"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
        ParseCase{"http://h/\xC3\xA4", "http://h/%C3%A4"}, ParseCase{"http:\\\\h\\a\\b", "http://h/a/b"},
        ParseCase{"http:h/x", "http://h/x"}, ParseCase{"http://[::1]:80/", "http://[::1]/"},
        ParseCase{"http://u:p@h/", "http://h/"}, ParseCase{"ftp://files.example/x", "ftp://files.example/x"},
        ParseCase{"MAILTO:a@b", "mailto:a@b"}, ParseCase{"file:///etc/hosts", "file:///etc/hosts"},
        ParseCase{"file:///\x12", "file:///"}, ParseCase{"h:///\x7Fo", "h:///%7Fo"},
        ParseCase{"not a url", std::nullopt}, ParseCase{"/relative", std::nullopt},
        ParseCase{"http://", std::nullopt}, ParseCase{"http://exa mple.com/", std::nullopt},
        ParseCase{"http://%7F/", std::nullopt}, ParseCase{"http://a%2520b/", std::nullopt},
        ParseCase{"http://h:99999/", std::nullopt}, ParseCase{"", std::nullopt},
        // A host ending in a number is an IPv4 address, percent-encoded or not.
        ParseCase{"http://%33%33/", "http://0.0.0.33/"}, ParseCase{"http://0x7F.1/", "http://127.0.0.1/"},
        ParseCase{"http://1.2.3.4./", "http://1.2.3.4/"}, ParseCase{"http://256.1.1.1/", std::nullopt},
        ParseCase{"http://1.2.3.4.5/", std::nullopt}, ParseCase{"http://foo.1/", std::nullopt}),
    ::glimra::testing::CaseNameBy(&ParseCase::in));

TEST(HttpUrl, HostsAndPortsForComparison) {
  const auto a = parse_url("http://Example.COM/x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "http");
  EXPECT_EQ(a->host, "example.com");
  // The input names no port, so 80 comes from the scheme.
  EXPECT_EQ(a->port, 80);
  const auto b = parse_url("https://h:8443");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->port, 8443);
  const auto m = parse_url("mailto:x@y");
  ASSERT_TRUE(m);
  // A URL without an authority still parses; its host is empty.
  EXPECT_TRUE(m->host.empty());
}

TEST(HttpUrl, CredentialsArePercentDecodedAndTakenOut) {
  struct Case {
    std::string in;
    std::optional<std::pair<std::string, std::string>> creds;
  };
  // The last @ ends the credentials and the first colon splits them: "a@b:c@h" gives user "a@b",
  // password "c" and host "h". One empty half still counts as credentials, but a bare @ gives
  // none.
  for (const Case& c :
       {Case{"http://alice:p%40ss@h/", std::pair{"alice", "p@ss"}},
        Case{"http://bob@h/", std::pair{"bob", ""}}, Case{"http://:pw@h/", std::pair{"", "pw"}},
        Case{"http://a@b:c@h/", std::pair{"a@b", "c"}}, Case{"http://@h/", std::nullopt},
        Case{"http://h/", std::nullopt}}) {
    const auto got = parse_url(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(got->href, "http://h/") << c.in;
    ASSERT_EQ(got->credentials.has_value(), c.creds.has_value()) << c.in;
    if (c.creds) {
      EXPECT_EQ(got->credentials->user, c.creds->first);
      EXPECT_EQ(got->credentials->password, c.creds->second);
    }
  }
}

struct ResolveCase {
  std::string ref;
  std::optional<std::string> href;
  friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.ref; }
};

class HttpUrlResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(HttpUrlResolve, AgainstTheCurrentUrl) {
  // The base has a port, a two-segment path, a query and a fragment, so each case shows what a
  // reference inherits. "c" replaces only the last segment, "?n=1" keeps the path, and the empty
  // reference keeps the query but drops the fragment.
  const auto base = parse_url("http://h:8080/a/b?q#old`");
  ASSERT_TRUE(base);
  const auto got = resolve_url(*base, GetParam().ref);
  ASSERT_EQ(got.has_value(), GetParam().href.has_value()) << GetParam().ref;
  if (got) {
    EXPECT_EQ(got->href, *GetParam().href);
    EXPECT_FALSE(got->credentials);
  }
}

// "../z" starts from the directory /a/ and climbs to the root, giving /z. "..:" and "1a:" are no
// schemes, since a scheme starts with a letter, so both references are relative paths.
// "https:next" names a scheme other than the base's, which makes "next" a host.
INSTANTIATE_TEST_SUITE_P(
    , HttpUrlResolve,
    ::testing::Values(
        ResolveCase{"/x", "http://h:8080/x"}, ResolveCase{"c", "http://h:8080/a/c"},
        ResolveCase{"../z", "http://h:8080/z"}, ResolveCase{"?n=1", "http://h:8080/a/b?n=1"},
        ResolveCase{"#frag", "http://h:8080/a/b?q#frag"}, ResolveCase{"", "http://h:8080/a/b?q"},
        ResolveCase{"//other:81/y", "http://other:81/y"},
        ResolveCase{"https://Other:443/p", "https://other/p"},
        ResolveCase{"http://u:p@other/", "http://other/"}, ResolveCase{"c d", "http://h:8080/a/c%20d"},
        ResolveCase{"ftp://f/x", "ftp://f/x"}, ResolveCase{"http://", std::nullopt},
        ResolveCase{"..://h/x", "http://h:8080/a/..://h/x"}, ResolveCase{"1a:b", "http://h:8080/a/1a:b"},
        ResolveCase{"?n=`", "http://h:8080/a/b?n=`"},
        // The base's own scheme without two slashes: relative, not a host.
        ResolveCase{"http:next", "http://h:8080/a/next"}, ResolveCase{"HTTP:/top", "http://h:8080/top"},
        ResolveCase{"http:?n=2", "http://h:8080/a/b?n=2"}, ResolveCase{"http:", "http://h:8080/a/b?q"},
        ResolveCase{"http:\\\\other/x", "http://other/x"}, ResolveCase{"http://other/x", "http://other/x"},
        ResolveCase{"https:next", "https://next/"}),
    ::glimra::testing::CaseNameBy(&ResolveCase::ref));

// Found by the fuzzer: a host that decodes to a number.
TEST(HttpUrl, AResolvedHostThatDecodesToANumberParsesBackToItself) {
  // The literal is split because a hex escape takes in every hex digit that follows, so "333"
  // would become part of the last one.
  const auto base = parse_url(
      "http:\xFF\xFF"
      "333");
  ASSERT_TRUE(base);
  // The newline is dropped and %33 decodes to "3", so the host "%333" becomes "33", that is
  // 0.0.0.33. The rest, "//%", is the path and keeps its lone percent sign.
  const auto next = resolve_url(*base, "//%333\n//%");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->href, "http://0.0.0.33//%");
  const auto again = parse_url(next->href);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href, next->href);
}

TEST(HttpUrl, OriginsDifferInSchemeHostOrPort) {
  // Pass only URLs that parse, as both optionals are dereferenced directly.
  const auto origin = [](const char* a, const char* b) { return same_origin(*parse_url(a), *parse_url(b)); };
  EXPECT_TRUE(origin("http://h/a", "HTTP://h:80/b?c"));
  EXPECT_FALSE(origin("https://h/a", "http://h/a"));
  EXPECT_FALSE(origin("http://h/a", "http://h:8080/a"));
  EXPECT_FALSE(origin("http://h/a", "http://g/a"));
}

TEST(HttpUrl, RelativeReferencesNeedABaseWithAnAuthority) {
  // A single slash after this scheme starts a path, not a host, so the base parses but has no
  // authority. Even a fragment alone is refused against it, while a reference with its own scheme
  // and host does not need the base.
  const auto base = parse_url("htsp:/h/x");
  ASSERT_TRUE(base);
  EXPECT_FALSE(resolve_url(*base, "?n=1"));
  EXPECT_FALSE(resolve_url(*base, "y"));
  EXPECT_FALSE(resolve_url(*base, "#f"));
  const auto absolute = resolve_url(*base, "http://h/");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->href, "http://h/");
}

}  // namespace
}  // namespace glimra::http
