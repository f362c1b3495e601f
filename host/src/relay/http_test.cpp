#include "relay/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "relay/http_exchange.h"
#include "relay/http_test_server.h"
#include "testing/case_name.h"

namespace glimra {
namespace {

using testing::CannedReply;
using testing::SeenRequest;
using testing::TestHttpServer;

// No proxy from whatever environment the tests run in.
HttpOptions no_env() {
  HttpOptions o;
  o.env = [](const std::string&) { return std::optional<std::string>(); };
  return o;
}

// The answer parsed back, key order kept.
Result<nlohmann::ordered_json> parsed(Result<JsonText> r) {
  if (!r) return fail(r.error());
  return nlohmann::ordered_json::parse(r->text);
}

Result<nlohmann::ordered_json> call(std::string method, std::string url,
                                    std::optional<std::string> body = std::nullopt,
                                    std::vector<std::pair<std::string, std::string>> headers = {},
                                    const HttpOptions& options = no_env()) {
  return parsed(http_request(
      HttpRequest{std::move(method), std::move(url), std::move(body), std::move(headers)}, options));
}

CannedReply ok(std::string body = "ok") { return CannedReply{200, {}, std::move(body)}; }

// Gives up on a silent peer within a test's patience.
HttpOptions quick() {
  HttpOptions o = no_env();
  o.limits.stall_timeout = std::chrono::milliseconds(300);
  return o;
}

// --- method ------------------------------------------------------------------

struct MethodCase {
  std::string in;
  std::string sent;
  friend void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.in; }
};

class HttpMethodSent : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpMethodSent, GoesOutUpperCased) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  const auto r = call(GetParam().in, server.url("/m"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(, HttpMethodSent,
                         ::testing::Values(MethodCase{"post", "POST"}, MethodCase{"Get", "GET"},
                                           MethodCase{"PURGE", "PURGE"}, MethodCase{"delete", "DELETE"}),
                         ::glimra::testing::CaseNameBy(&MethodCase::in));

class HttpMethodRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(HttpMethodRefused, EndsWithBadMethodAndSendsNothing) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  const auto r = call(GetParam(), server.url("/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "bad method " + GetParam());
  EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(, HttpMethodRefused, ::testing::Values("", "GE T", "g\xC3\xA9t", "GET\r\n"),
                         ::glimra::testing::CaseName{});

// --- request fields and body -------------------------------------------------

TEST(HttpRequestFields, DefaultsOfTheClient) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  ASSERT_TRUE(call("GET", server.url("/")).ok());
  const SeenRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.values("User-Agent"), std::vector<std::string>{"glimra-code-viewer/0.1"});
  EXPECT_EQ(seen.values("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(seen.values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(seen.values("Accept-Encoding").empty());
  EXPECT_TRUE(seen.values("Expect").empty());
  EXPECT_FALSE(seen.had_content_length);
}

TEST(HttpRequestFields, CallersUserAgentAndAcceptReplaceTheDefaults) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  ASSERT_TRUE(
      call("GET", server.url("/"), std::nullopt, {{"user-agent", "probe/2"}, {"ACCEPT", "text/html"}}).ok());
  const SeenRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.values("User-Agent"), std::vector<std::string>{"probe/2"});
  EXPECT_EQ(seen.values("Accept"), std::vector<std::string>{"text/html"});
}

struct TypeCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> sent;
  friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class HttpContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(HttpContentType, DefaultUnlessOneOfTwoSpellings) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  ASSERT_TRUE(call("GET", server.url("/"), std::nullopt, GetParam().headers).ok());
  auto got = server.requests().at(0).values("content-type");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    , HttpContentType,
    ::testing::Values(TypeCase{"none", {}, {"application/json"}},
                      TypeCase{"canonical", {{"Content-Type", "text/plain"}}, {"text/plain"}},
                      TypeCase{"lower", {{"content-type", "text/plain"}}, {"text/plain"}},
                      TypeCase{
                          "capitals", {{"CONTENT-TYPE", "text/plain"}}, {"application/json", "text/plain"}}),
    [](const auto& info) { return info.param.name; });

TEST(HttpRequestFields, NamesDifferingInCaseBothGoOut) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  ASSERT_TRUE(call("GET", server.url("/"), std::nullopt,
                   {{"X-Tag", "one"}, {"x-tag", "two"}, {"X-Empty", ""}, {"X-Text", "gr\xC3\xBC\xC3\x9F\tx"}})
                  .ok());
  const SeenRequest seen = server.requests().at(0);
  auto tags = seen.values("x-tag");
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(seen.values("X-Empty"), std::vector<std::string>{""});
  EXPECT_EQ(seen.values("X-Text"), std::vector<std::string>{"gr\xC3\xBC\xC3\x9F\tx"});
}

class HttpInvalidField : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(HttpInvalidField, IsABuilderErrorAndNothingIsSent) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  const auto r = call("POST", server.url("/"), "{}", {{"X-Fine", "1"}, GetParam()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "builder error");
  EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(, HttpInvalidField,
                         ::testing::Values(std::pair{"X-Note", "line\nfeed"},
                                           std::pair{"X-Note", "carriage\rreturn"},
                                           std::pair{"X-Note", std::string("nul\0", 4)},
                                           std::pair{"Bad Name", "v"}, std::pair{"", "v"},
                                           std::pair{"X:Y", "v"}),
                         ::glimra::testing::CaseName{});

TEST(HttpRequestBody, StringBodyGoesOutAsIsAndEmptyStillCounts) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  ASSERT_TRUE(call("PUT", server.url("/b"), "{\"n\":\"h\xC3\xA9\"}").ok());
  ASSERT_TRUE(call("POST", server.url("/e"), "").ok());
  const auto seen = server.requests();
  EXPECT_EQ(seen.at(0).body, "{\"n\":\"h\xC3\xA9\"}");
  EXPECT_EQ(seen.at(1).values("Content-Length"), std::vector<std::string>{"0"});
}

TEST(HttpRequestBody, LargeBodyIsSentWhole) {
  TestHttpServer server([](const SeenRequest& r) { return ok(std::to_string(r.body.size())); });
  const std::string big(3 << 20, 'x');
  const auto r = call("POST", server.url("/big"), big);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], std::to_string(big.size()));
}

// --- answers -----------------------------------------------------------------

class HttpStatusAnswer : public ::testing::TestWithParam<int> {};

TEST_P(HttpStatusAnswer, EveryStatusIsAnAnswer) {
  const int status = GetParam();
  TestHttpServer server([status](const SeenRequest&) {
    return CannedReply{status, {}, "body of " + std::to_string(status)};
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], status);
  EXPECT_EQ((*r)["body"], "body of " + std::to_string(status));
}

INSTANTIATE_TEST_SUITE_P(, HttpStatusAnswer, ::testing::Values(200, 201, 404, 500, 418),
                         ::glimra::testing::CaseName{});

TEST(HttpAnswer, MalformedUtf8BecomesReplacementCharacters) {
  TestHttpServer server([](const SeenRequest&) {
    return CannedReply{200,
                       {{"Content-Type", "text/plain; charset=iso-8859-1"}},
                       "a\xFF"
                       "b\xE2\x82"
                       "c\xF0\x9F\x98\x80"};
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xF0\x9F\x98\x80");
}

TEST(HttpAnswer, HeadAnswersWithoutWaitingForABody) {
  TestHttpServer server([](const SeenRequest&) { return ok("not sent"); });
  const auto r = call("head", server.url("/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  EXPECT_EQ((*r)["body"], "");
}

TEST(HttpAnswer, CompressedBodyIsNotDecoded) {
  const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
  TestHttpServer server([&](const SeenRequest&) {
    return CannedReply{200, {{"Content-Encoding", "gzip"}}, gz};
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], "\x1f\xEF\xBF\xBD\x08" + std::string(5, '\0'));
}

TEST(HttpAnswer, HeadersOfTheFinalResponseFollowStatusAndBody) {
  TestHttpServer server([](const SeenRequest& r) {
    if (r.target == "/from") return CannedReply{302, {{"Location", "/to"}, {"X-Hop", "first"}}, ""};
    CannedReply reply;
    reply.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: a=1\r\nX-Fold: one\r\n  two\r\n"
        "set-cookie: b=2\r\nX-Empty:\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    return reply;
  });
  const auto r = call("GET", server.url("/from"));
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : r->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "body", "headers"}));
  EXPECT_EQ((*r)["headers"].dump(),
            R"({"content-type":"text/plain","set-cookie":"a=1, b=2","x-fold":"one two","x-empty":"",)"
            R"("content-length":"2","connection":"close"})");
}

// A server that keeps an event stream open after its answer, with
// keep-alive comments, as MCP servers do.
CannedReply event_stream(std::string events) {
  CannedReply reply;
  reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: Text/Event-Stream; charset=utf-8\r\n\r\n" + std::move(events);
  reply.hold_open = true;
  return reply;
}

struct StreamCase {
  std::string name;
  std::optional<nlohmann::ordered_json> until;
  bool answered;  // else the stream is read until it stalls
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class HttpEventStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(HttpEventStream, EndsOnceTheAwaitedResponseIsIn) {
  const std::string before =
      ": ping\r\n\r\n"
      "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\r\n\r\n"
      "data: {\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"sampling/createMessage\"}\r\n\r\n"
      "data: {\"jsonrpc\":\"2.0\",\r\ndata: \"id\":7,\"result\":{\"ok\":true}}\r\n\r\n"
      "data: {\"jsonrpc\":\"2.0\",\"id\":\"q\",\"error\":{\"code\":-1}}\n\n";
  TestHttpServer server([&](const SeenRequest&) { return event_stream(before + ": keep-alive\r\n\r\n"); });
  HttpOptions o = quick();
  HttpRequest req{"POST", server.url("/mcp"), "{}", {}, GetParam().until};
  const auto r = parsed(http_request(req, o));
  if (!GetParam().answered) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "error decoding response body");
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  const std::string body = (*r)["body"];
  const std::string last = GetParam().until == "q" ? "\n\n" : "\"ok\":true}}\r\n\r\n";
  EXPECT_EQ(body, before.substr(0, before.find(last) + last.size()));
}

INSTANTIATE_TEST_SUITE_P(
    , HttpEventStream,
    ::testing::Values(StreamCase{"number_id", nlohmann::ordered_json(7), true},
                      StreamCase{"string_id_of_an_error", nlohmann::ordered_json("q"), true},
                      StreamCase{"string_for_a_number", nlohmann::ordered_json("7"), false},
                      StreamCase{"id_never_answered", nlohmann::ordered_json(8), false},
                      StreamCase{"no_id", std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

TEST(HttpEventStreamId, OtherMediaTypesAreReadToTheirEnd) {
  const std::string body = "data: {\"id\":1,\"result\":2}\n\nmore";
  TestHttpServer server([&](const SeenRequest&) {
    return CannedReply{200, {{"Content-Type", "text/plain"}}, body};
  });
  const auto r = parsed(http_request(HttpRequest{"GET", server.url("/"), std::nullopt, {}, 1}, no_env()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], body);
}

// --- URL ---------------------------------------------------------------------

TEST(HttpUrlCredentials, SentAsBasicAuthAndRemovedFromTheUrl) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  const std::string url = "http://alice:op%20en@127.0.0.1:" + std::to_string(server.port()) + "/who";
  ASSERT_TRUE(call("GET", url).ok());
  const SeenRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.target, "/who");
  // base64("alice:op en")
  EXPECT_EQ(seen.values("Authorization"), std::vector<std::string>{"Basic YWxpY2U6b3AgZW4="});
  EXPECT_EQ(seen.values("Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

struct UrlErrorCase {
  std::string url;
  std::string error;
  friend void PrintTo(const UrlErrorCase& c, std::ostream* os) { *os << c.url; }
};

class HttpUrlRefused : public ::testing::TestWithParam<UrlErrorCase> {};

TEST_P(HttpUrlRefused, WithTheBuilderError) {
  const auto r = call("GET", GetParam().url);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    , HttpUrlRefused,
    ::testing::Values(UrlErrorCase{"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
                      UrlErrorCase{"FTP://u:p@127.0.0.1:21/x", "builder error for url (ftp://127.0.0.1/x)"},
                      UrlErrorCase{"mailto:someone@example.com",
                                   "builder error for url (mailto:someone@example.com)"},
                      UrlErrorCase{"not a url", "builder error"}, UrlErrorCase{"http://", "builder error"},
                      UrlErrorCase{"http://bad host/", "builder error"}),
    ::glimra::testing::CaseNameBy(&UrlErrorCase::url));

TEST(HttpUrlOrder, HeaderErrorComesBeforeTheSchemeError) {
  EXPECT_EQ(call("GET", "ftp://h/", std::nullopt, {{"X", "a\nb"}}).error(), "builder error");
  EXPECT_EQ(call("GET", "mailto:x@y", std::nullopt, {{"X", "a\nb"}}).error(),
            "builder error for url (mailto:x@y)");
}

// A port that nothing listens on.
int closed_port() {
  int port = 0;
  {
    TestHttpServer gone([](const SeenRequest&) { return ok(); });
    port = gone.port();
  }
  return port;
}

TEST(HttpSendError, NamesTheNormalisedUrlWithoutCredentials) {
  const int port = closed_port();
  const auto r = call("GET", "HTTP://user:pw@127.0.0.1:" + std::to_string(port) + "/a/../b");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/b)");
}

// --- redirects ---------------------------------------------------------------

// "/r/N" redirects to "/r/N-1"; "/r/0" answers.
CannedReply countdown(const SeenRequest& r) {
  const int n = std::stoi(r.target.substr(3));
  if (n == 0) return ok("arrived");
  return CannedReply{302, {{"Location", "/r/" + std::to_string(n - 1)}}, "moving"};
}

TEST(HttpRedirect, TenAreFollowed) {
  TestHttpServer server(countdown);
  const auto r = call("GET", server.url("/r/10"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  EXPECT_EQ((*r)["body"], "arrived");
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpRedirect, TheEleventhIsAnError) {
  TestHttpServer server(countdown);
  const auto r = call("GET", server.url("/r/11"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error following redirect for url (" + server.url("/r/1") + ")");
  EXPECT_EQ(server.requests().size(), 11u);
}

struct MethodRuleCase {
  std::string name;
  int status;
  std::string method;
  std::string sent_method;
  bool keeps_body;
  friend void PrintTo(const MethodRuleCase& c, std::ostream* os) { *os << c.name; }
};

class HttpRedirectMethod : public ::testing::TestWithParam<MethodRuleCase> {};

TEST_P(HttpRedirectMethod, FollowsTheStatusRules) {
  const auto& c = GetParam();
  TestHttpServer server([&c](const SeenRequest& r) {
    if (r.target == "/from") return CannedReply{c.status, {{"Location", "/to"}}, "see there"};
    return ok("arrived");
  });
  const auto r =
      call(c.method, server.url("/from"), "payload", {{"Content-Type", "text/plain"}, {"X-Keep", "yes"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  const SeenRequest last = server.requests().at(1);
  EXPECT_EQ(last.target, "/to");
  EXPECT_EQ(last.method, c.sent_method);
  EXPECT_EQ(last.values("X-Keep"), std::vector<std::string>{"yes"});
  if (c.keeps_body) {
    EXPECT_EQ(last.body, "payload");
    EXPECT_EQ(last.values("Content-Type"), std::vector<std::string>{"text/plain"});
  } else {
    EXPECT_EQ(last.body, "");
    EXPECT_FALSE(last.had_content_length);
    EXPECT_TRUE(last.values("Content-Type").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(, HttpRedirectMethod,
                         ::testing::Values(MethodRuleCase{"s301_post", 301, "POST", "GET", false},
                                           MethodRuleCase{"s302_post", 302, "POST", "GET", false},
                                           MethodRuleCase{"s302_put", 302, "PUT", "PUT", true},
                                           MethodRuleCase{"s303_post", 303, "POST", "GET", false},
                                           MethodRuleCase{"s303_delete", 303, "DELETE", "GET", false},
                                           MethodRuleCase{"s307_post", 307, "POST", "POST", true},
                                           MethodRuleCase{"s308_patch", 308, "PATCH", "PATCH", true}),
                         [](const auto& info) { return info.param.name; });

TEST(HttpRedirect, HeadStaysHeadOn303) {
  TestHttpServer server([](const SeenRequest& r) {
    if (r.target == "/from") return CannedReply{303, {{"Location", "/to"}}, ""};
    return ok();
  });
  ASSERT_TRUE(call("HEAD", server.url("/from")).ok());
  EXPECT_EQ(server.requests().at(1).method, "HEAD");
}

struct CrossCase {
  std::string name;
  bool other_port;
  friend void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }
};

class HttpRedirectFields : public ::testing::TestWithParam<CrossCase> {};

// To another origin only fields that carry no credential go along.
TEST_P(HttpRedirectFields, OnlySafeOnesCrossToAnotherOrigin) {
  const bool other_port = GetParam().other_port;
  TestHttpServer other([](const SeenRequest&) { return ok("other"); });
  TestHttpServer first([&other, other_port](const SeenRequest& r) {
    if (r.target == "/land") return ok("same");
    const std::string to = other_port ? other.url("/land") : "/land";
    return CannedReply{307, {{"Location", to}}, ""};
  });
  const std::string url = "http://u:p@127.0.0.1:" + std::to_string(first.port()) + "/go";
  const auto r = call("PUT", url, "{}",
                      {{"Cookie", "c=1"},
                       {"X-Api-Key", "secret"},
                       {"Accept", "application/json"},
                       {"Accept-Language", "sv"},
                       {"Content-Language", "en"},
                       {"Content-Type", "text/plain"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const SeenRequest landed = other_port ? other.requests().at(0) : first.requests().at(1);
  EXPECT_EQ(landed.target, "/land");
  const std::size_t kept = other_port ? 0u : 1u;
  for (const char* name : {"Authorization", "Cookie", "X-Api-Key"}) {
    EXPECT_EQ(landed.values(name).size(), kept) << name;
  }
  for (const char* name : {"Accept", "Accept-Language", "Content-Language", "Content-Type"}) {
    EXPECT_EQ(landed.values(name).size(), 1u) << name;
  }
  EXPECT_EQ(landed.body, "{}");
}

INSTANTIATE_TEST_SUITE_P(, HttpRedirectFields,
                         ::testing::Values(CrossCase{"same_port", false}, CrossCase{"other_port", true}),
                         [](const auto& info) { return info.param.name; });

class HttpReservedField : public ::testing::TestWithParam<std::string> {};

// A short Content-Length would turn the rest of the body into a second
// request; framing, connection and proxy fields are libcurl's alone.
TEST_P(HttpReservedField, IsRefusedAndNothingIsSent) {
  TestHttpServer server([](const SeenRequest&) { return ok(); });
  const std::string smuggling = "ab" + std::string("GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n").substr(0, 45);
  const std::string value = GetParam() == "Content-Length" ? "2" : "x";
  const auto r = call("POST", server.url("/"), smuggling, {{"X-Fine", "1"}, {GetParam(), value}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "refusing to send the header " + GetParam() +
                           ": the relay sets framing, connection and proxy headers itself");
  EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(, HttpReservedField,
                         ::testing::Values("Content-Length", "transfer-encoding", "Host", "Connection",
                                           "Upgrade", "TE", "Trailer", "Keep-Alive", "Proxy-Authorization",
                                           "proxy-connection"),
                         ::glimra::testing::CaseName{});

class HttpRedirectUnusable : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(HttpRedirectUnusable, IsTheFinalResponse) {
  TestHttpServer server([location = GetParam()](const SeenRequest&) {
    CannedReply reply{301, {}, "stay here"};
    if (location) reply.headers.emplace_back("Location", *location);
    return reply;
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 301);
  EXPECT_EQ((*r)["body"], "stay here");
  EXPECT_EQ(server.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, HttpRedirectUnusable,
                         ::testing::Values(std::nullopt, std::optional<std::string>("http://"),
                                           std::optional<std::string>("http://bad host/")),
                         ::glimra::testing::CaseName{});

TEST(HttpRedirect, ItsBodyIsNotAwaited) {
  TestHttpServer server([](const SeenRequest& r) {
    if (r.target == "/to") return ok("arrived");
    CannedReply stuck;
    stuck.raw = "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 50\r\n\r\n";
    stuck.hold_open = true;
    return stuck;
  });
  HttpOptions o = no_env();
  o.limits.stall_timeout = std::chrono::milliseconds(300);
  const auto r = call("GET", server.url("/from"), std::nullopt, {}, o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], "arrived");
}

TEST(HttpRedirect, ToAnotherSchemeIsABuilderError) {
  TestHttpServer server([](const SeenRequest&) {
    return CannedReply{302, {{"Location", "ftp://127.0.0.1/file"}}, ""};
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "builder error for url (ftp://127.0.0.1/file)");
}

// However deep in a chain, a redirect to anything but http(s) is never
// followed: the call fails as a builder error, or answers the redirect itself
// when its Location does not resolve to a URL.
class HttpRedirectScheme : public ::testing::TestWithParam<std::string> {};

TEST_P(HttpRedirectScheme, IsNeverFollowedAtAnyHop) {
  const std::string target = GetParam();
  TestHttpServer server([&target](const SeenRequest& req) {
    if (req.target == "/1") return CannedReply{302, {{"Location", "/2"}}, ""};
    if (req.target == "/2") return CannedReply{301, {{"Location", "/3"}}, ""};
    if (req.target == "/3") return CannedReply{307, {{"Location", target}}, ""};
    return CannedReply{200, {}, "followed"};
  });
  const auto r = call("GET", server.url("/1"));
  if (r.ok()) {
    EXPECT_EQ((*r)["status"], 307) << r->dump();
  } else {
    EXPECT_TRUE(r.error().starts_with("builder error for url (")) << r.error();
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(, HttpRedirectScheme,
                         ::testing::Values("file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)",
                                           "data:text/html,<script>x</script>", "gopher://127.0.0.1/",
                                           "glimra://app/index.html", "ws://127.0.0.1/"),
                         ::glimra::testing::CaseName{});

TEST(HttpRedirect, ErrorNamesTheUrlReachedSoFar) {
  const int dead = closed_port();
  TestHttpServer server([dead](const SeenRequest&) {
    return CannedReply{307, {{"Location", "http://127.0.0.1:" + std::to_string(dead) + "/gone"}}, ""};
  });
  const auto r = call("GET", server.url("/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (http://127.0.0.1:" + std::to_string(dead) + "/gone)");
}

// --- bounds ------------------------------------------------------------------

TEST(HttpBounds, ServerThatNeverAnswers) {
  TestHttpServer server([](const SeenRequest&) {
    CannedReply silent;
    silent.raw = "";
    silent.hold_open = true;
    return silent;
  });
  const auto r = call("GET", server.url("/slow"), std::nullopt, {}, quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (" + server.url("/slow") + ")");
}

struct BodyFailureCase {
  std::string name;
  std::string raw;
  bool hold_open;
  friend void PrintTo(const BodyFailureCase& c, std::ostream* os) { *os << c.name; }
};

class HttpBodyFailure : public ::testing::TestWithParam<BodyFailureCase> {};

TEST_P(HttpBodyFailure, IsADecodingError) {
  TestHttpServer server([c = GetParam()](const SeenRequest&) {
    CannedReply reply;
    reply.raw = c.raw;
    reply.hold_open = c.hold_open;
    return reply;
  });
  const auto r = call("GET", server.url("/"), std::nullopt, {}, quick());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error decoding response body");
}

INSTANTIATE_TEST_SUITE_P(
    , HttpBodyFailure,
    ::testing::Values(
        BodyFailureCase{"stalls", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true},
        BodyFailureCase{"cut_short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", false},
        BodyFailureCase{"bad_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false}),
    [](const auto& info) { return info.param.name; });

// The limit is on the answer's JSON text, where a control byte takes six.
TEST(HttpBounds, AnswerTextCap) {
  EXPECT_EQ(http::too_large(HttpLimits{}.max_answer_bytes), "response too large (more than 64 MiB)");
  TestHttpServer server([](const SeenRequest& r) {
    if (r.target == "/controls") return ok(std::string(1000, '\x01'));
    return ok(std::string(r.target == "/raw_over" ? 5000 : 1000, 'b'));
  });
  HttpOptions o = no_env();
  const auto plain = http_request(HttpRequest{"GET", server.url("/plain"), std::nullopt, {}}, o);
  ASSERT_TRUE(plain.ok()) << plain.error();
  const std::size_t size = plain->text.size();

  o.limits.max_answer_bytes = size;  // exactly the answer: still answered
  EXPECT_TRUE(http_request(HttpRequest{"GET", server.url("/plain"), std::nullopt, {}}, o).ok());
  o.limits.max_answer_bytes = size - 1;
  const std::string too_large = "response too large (more than " + std::to_string(size - 1) + " bytes)";
  for (const char* path : {"/plain", "/controls", "/raw_over"}) {
    const auto r = http_request(HttpRequest{"GET", server.url(path), std::nullopt, {}}, o);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), too_large) << path;
  }
}

// One byte just inside every quiet spell never trips the stall limit; the
// call's deadline ends it.
TEST(HttpBounds, TrickleEndsAtTheDeadline) {
  TestHttpServer server([](const SeenRequest&) {
    CannedReply drip;
    drip.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    drip.trickle_every = std::chrono::milliseconds(50);
    return drip;
  });
  HttpOptions o = no_env();
  o.limits.stall_timeout = std::chrono::seconds(30);
  o.limits.total_timeout = std::chrono::milliseconds(600);
  const auto r = call("GET", server.url("/drip"), std::nullopt, {}, o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error decoding response body");
}

TEST(HttpBounds, PeerClosingWithoutAnswer) {
  TestHttpServer server([](const SeenRequest&) {
    CannedReply nothing;
    nothing.raw = "";
    return nothing;
  });
  const auto r = call("GET", server.url("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "error sending request for url (" + server.url("/x") + ")");
}

// --- proxies -----------------------------------------------------------------

struct ProxyCase {
  std::string name;
  std::map<std::string, std::string> env;  // "PROXY" stands for the proxy's URL
  bool via_proxy;
  friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class HttpProxyEnv : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(HttpProxyEnv, EitherLetterCase) {
  TestHttpServer proxy([](const SeenRequest&) { return ok("from proxy"); });
  TestHttpServer target([](const SeenRequest&) { return ok("direct"); });
  HttpOptions o;
  o.env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = GetParam().env.find(name);
    if (it == GetParam().env.end()) return std::nullopt;
    return it->second == "PROXY" ? proxy.origin() : it->second;
  };
  const auto r = call("GET", target.url("/p?q=1"), std::nullopt, {}, o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], GetParam().via_proxy ? "from proxy" : "direct");
  if (GetParam().via_proxy) {
    EXPECT_EQ(proxy.requests().at(0).target, target.url("/p?q=1"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , HttpProxyEnv,
    ::testing::Values(
        ProxyCase{"none", {}, false}, ProxyCase{"http_upper", {{"HTTP_PROXY", "PROXY"}}, true},
        ProxyCase{"http_lower", {{"http_proxy", "PROXY"}}, true},
        ProxyCase{"all_upper", {{"ALL_PROXY", "PROXY"}}, true},
        ProxyCase{"https_only", {{"HTTPS_PROXY", "PROXY"}}, false},
        ProxyCase{"no_proxy_upper", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, false},
        ProxyCase{"no_proxy_lower", {{"http_proxy", "PROXY"}, {"no_proxy", "127.0.0.1"}}, false}),
    [](const auto& info) { return info.param.name; });

// --- concurrency -------------------------------------------------------------

TEST(HttpConcurrency, CallsInFlightTogetherShareNothing) {
  TestHttpServer server([](const SeenRequest& r) { return ok(r.target); });
  constexpr int kCalls = 8;
  std::vector<std::string> bodies(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      const auto r = call("GET", server.url("/n/" + std::to_string(i)));
      bodies[i] = r.ok() ? (*r)["body"].get<std::string>() : r.error();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(bodies[i], "/n/" + std::to_string(i));
  EXPECT_EQ(server.connections(), kCalls);
}

}  // namespace
}  // namespace glimra
