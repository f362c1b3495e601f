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

// The ASCII form is the library's with ensure_ascii.
TEST_P(AppendJsonString, AsciiMatchesTheLibrarysEnsureAsciiDump) {
  std::string out = "x";
  append_json_string_ascii(out, GetParam().input);
  EXPECT_EQ(out, "x" + nlohmann::ordered_json(GetParam().input).dump(-1, ' ', true));
}

INSTANTIATE_TEST_SUITE_P(
    JsonText, AppendJsonString,
    ::testing::Values(QuoteCase{"empty", ""}, QuoteCase{"plain", "src/app.py"},
                      QuoteCase{"quote_and_backslash", "a\"b\\c"}, QuoteCase{"named_controls", "\b\f\n\r\t"},
                      QuoteCase{"other_controls", std::string("\x00\x01\x1f\x7f", 4)},
                      QuoteCase{"non_ascii", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
                      QuoteCase{"widest_of_each_length", "\xC3\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
                      QuoteCase{"script", "</script><b onclick=\"x\">&amp;"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs needing no escape are skipped eight bytes at a time; each byte that
// needs one must still be found wherever it stands.
TEST(AppendJsonStringScan, FindsEscapesAtEveryOffset) {
  for (const char* special : {"\"", "\\", "\n", "\x01", "\x1f", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string input = std::string(at, 'a') + special + std::string(23 - at, 'b');
      std::string out;
      append_json_string(out, input);
      EXPECT_EQ(out, nlohmann::ordered_json(input).dump()) << at;
      out.clear();
      append_json_string_ascii(out, input);
      EXPECT_EQ(out, nlohmann::ordered_json(input).dump(-1, ' ', true)) << at;
    }
  }
}

// Callers pass valid UTF-8; a sequence cut short by the end still stops
// inside the input and is written as U+FFFD.
TEST(AppendJsonStringAscii, ASequenceCutByTheEndIsAReplacementCharacter) {
  for (const char* cut : {"\xC3", "\xE2\x80", "\xF0\x9F\x98"}) {
    std::string out;
    append_json_string_ascii(out, std::string("ab") + cut);
    EXPECT_EQ(out, R"("ab\ufffd")") << cut;
  }
}

TEST(ToJsonText, WritesWhatTheLibraryWrites) {
  const auto v = nlohmann::ordered_json::parse(
      R"({"z":[1,-2.5,true,null,"a\"b",{},[]],"a":{"k\n":"\u00e9\u2014","n":18446744073709551615},"":""})");
  EXPECT_EQ(to_json_text(v).text, v.dump());
  EXPECT_EQ(to_json_text(nlohmann::ordered_json("x")).text, "\"x\"");
  nlohmann::ordered_json bad_key;
  bad_key["k\xFF"] = 1;
  EXPECT_EQ(to_json_text(bad_key).text, "{\"k\xEF\xBF\xBD\":1}");
}

TEST(ToJsonText, KeepsKeyOrderAndReplacesInvalidUtf8) {
  nlohmann::ordered_json v;
  v["status"] = 200;
  v["body"] = "ok\xFF";
  EXPECT_EQ(to_json_text(v).text, "{\"status\":200,\"body\":\"ok\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace glimra
