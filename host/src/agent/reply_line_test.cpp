/*
 * Checks the parser with a table of lines, accepted and refused, and the writer against exact
 * text. Reading and writing are also tied together: a full line must come back unchanged after
 * both. The clock's text is checked for its shape, as its value differs on each run.
 */
#include "agent/reply_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace glimra {
namespace {

TEST(ReplyLine, ReadsRepliesAndRefusesLinesThatLackAField) {
  const std::string full =
      R"({"type":"reply","at":"2026-01-02T03:04:05.006Z","review":"r1","comment":"c1-rld","status":"fixed","body":"done","author":"bot"})";
  struct Case {
    const char* what;
    std::string line;
    std::optional<std::string> author;  // nothing: refused
  };
  // The refused lines differ from a good one in a single respect, so a failure points at one rule.
  // Several accepted lines have an empty body: the key is required, but its text may be empty.
  const Case cases[] = {
      {"a full line", full, "bot"},
      {"a line ended by CR", full + "\r", "bot"},
      {"no author", R"({"type":"reply","at":"t","review":"r","comment":"c","status":"note","body":""})",
       "agent"},
      {"an empty author",
       R"({"type":"reply","at":"t","review":"r","comment":"c","status":"note","body":"","author":""})",
       "agent"},
      {"keys in another order and extra keys",
       R"({"body":"b","x":1,"status":"question","comment":"c","review":"r","at":"t","type":"reply"})",
       "agent"},
      {"not JSON", "{\"type\":\"reply\"", std::nullopt},
      {"not an object", "[1,2]", std::nullopt},
      {"another type", R"({"type":"comment","at":"t","review":"r","comment":"c","status":"note","body":""})",
       std::nullopt},
      {"no body", R"({"type":"reply","at":"t","review":"r","comment":"c","status":"note"})", std::nullopt},
      {"an unknown status",
       R"({"type":"reply","at":"t","review":"r","comment":"c","status":"done","body":""})", std::nullopt},
      {"a number for a text",
       R"({"type":"reply","at":5,"review":"r","comment":"c","status":"note","body":""})", std::nullopt},
      {"an author that is no text",
       R"({"type":"reply","at":"t","review":"r","comment":"c","status":"note","body":"","author":3})",
       std::nullopt},
      {"invalid UTF-8",
       "{\"type\":\"reply\",\"at\":\"t\",\"review\":\"r\",\"comment\":\"c\",\"status\":\"note\",\"body\":"
       "\"\xff\"}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto reply = parse_reply_line(c.line);
    // The expected author doubles as the verdict, and what names the case that failed.
    ASSERT_EQ(reply.has_value(), c.author.has_value()) << c.what;
    if (reply) {
      EXPECT_EQ(reply->author, *c.author) << c.what;
    }
  }
  const auto reply = parse_reply_line(full);
  // Holds because full is already compact and has its keys in the writer's order.
  EXPECT_EQ(reply_line(*reply), full);
}

TEST(ReplyLine, WritesItsKeysInOrderAndTheTimeWithMilliseconds) {
  // The body mixes characters JSON must escape, the quotes and the line feed, with angle brackets,
  // which are expected to stay as they are. The escaped line feed keeps the reply on one line of
  // the file.
  const Reply reply{"2026-01-02T03:04:05.006Z", "r", "c2", "wontfix", "<b>\"no\"</b>\n", "agent"};
  EXPECT_EQ(
      reply_line(reply),
      R"({"type":"reply","at":"2026-01-02T03:04:05.006Z","review":"r","comment":"c2","status":"wontfix","body":"<b>\"no\"</b>\n","author":"agent"})");
  // regex_match needs the whole string to fit, so extra text at either end fails as well.
  EXPECT_TRUE(std::regex_match(utc_now_iso(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

}  // namespace
}  // namespace glimra
