#include "relay/http_syntax.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace glimra::http {
namespace {

struct MethodCase {
  std::string in;
  std::optional<std::string> out;
  friend void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.in; }
};

class HttpSyntaxMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpSyntaxMethod, UpperCasesAndChecksTheToken) {
  EXPECT_EQ(normalize_method(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(, HttpSyntaxMethod,
                         ::testing::Values(MethodCase{"get", "GET"}, MethodCase{"Post", "POST"},
                                           MethodCase{"PURGE", "PURGE"}, MethodCase{"m-search", "M-SEARCH"},
                                           MethodCase{"!#$%&'*+-.^_`|~09", "!#$%&'*+-.^_`|~09"},
                                           // Full Unicode upper case: these letters become ASCII.
                                           MethodCase{"po\xC5\xBFt", "POST"},   // long s
                                           MethodCase{"\xEF\xAC\x81x", "FIX"},  // fi ligature
                                           MethodCase{"gro\xC3\x9F", "GROSS"},  // sharp s
                                           MethodCase{"\xC4\xB1nfo", "INFO"},   // dotless i
                                           MethodCase{"", std::nullopt}, MethodCase{"GE T", std::nullopt},
                                           MethodCase{"G\xC3\x89T", std::nullopt},  // É stays non-ASCII
                                           MethodCase{"GET\n", std::nullopt},
                                           MethodCase{"GET/", std::nullopt},
                                           MethodCase{std::string("G\0T", 3), std::nullopt},
                                           // An overlong "E" must not pass for a letter.
                                           MethodCase{"G\xC1\x85T", std::nullopt},
                                           MethodCase{"\xFF", std::nullopt}),
                         ::glimra::testing::CaseNameBy(&MethodCase::in));

TEST(HttpSyntax, FieldValuesRefuseControlsButTab) {
  EXPECT_TRUE(is_field_value(""));
  EXPECT_TRUE(is_field_value("a\tb c"));
  EXPECT_TRUE(is_field_value("gr\xC3\xBC\xC3\x9F"));
  for (const char* bad : {"a\nb", "a\rb", "\x01", "a\x7F"}) EXPECT_FALSE(is_field_value(bad)) << bad;
  EXPECT_FALSE(is_field_value(std::string("a\0b", 3)));
}

TEST(HttpSyntax, TokensForFieldNames) {
  EXPECT_TRUE(is_token("X-Custom_1"));
  for (const char* bad : {"", "a b", "a:b", "\xC3\xBC", "a\"b", "(x)"}) EXPECT_FALSE(is_token(bad)) << bad;
}

TEST(HttpSyntax, BasicAuthorizationEncodesUserColonPassword) {
  EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basic_authorization("user", ""), "Basic dXNlcjo=");
  EXPECT_EQ(basic_authorization("ab", "c"), "Basic YWI6Yw==");
  EXPECT_EQ(basic_authorization("abc", "de"), "Basic YWJjOmRl");
  EXPECT_EQ(basic_authorization("", "pw"), "Basic OnB3");
}

}  // namespace
}  // namespace glimra::http
