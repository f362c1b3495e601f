#include "json_text.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

struct QuoteCase {
  const char* name;
  std::string input;
};

class AppendJsonString : public ::testing::TestWithParam<QuoteCase> {};

// Whatever we write by hand must be exactly what nlohmann writes.
TEST_P(AppendJsonString, MatchesTheLibrarysCompactDump) {
  std::string out = "x";
  append_json_string(out, GetParam().input);
  EXPECT_EQ(out, "x" + nlohmann::ordered_json(GetParam().input).dump());
}

INSTANTIATE_TEST_SUITE_P(
    JsonText, AppendJsonString,
    ::testing::Values(QuoteCase{"empty", ""}, QuoteCase{"plain", "src/app.py"},
                      QuoteCase{"quote_and_backslash", "a\"b\\c"},
                      QuoteCase{"named_controls", "\b\f\n\r\t"},
                      QuoteCase{"other_controls", std::string("\x00\x01\x1f\x7f", 4)},
                      QuoteCase{"non_ascii", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
                      QuoteCase{"script", "</script><b onclick=\"x\">&amp;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToJsonText, KeepsKeyOrderAndReplacesInvalidUtf8) {
  nlohmann::ordered_json v;
  v["status"] = 200;
  v["body"] = "ok\xFF";
  EXPECT_EQ(to_json_text(v).text, "{\"status\":200,\"body\":\"ok\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace glimra
