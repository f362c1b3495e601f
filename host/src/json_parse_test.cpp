/*
 * Pins the depth limit at its edge, 64 against 65, and both error texts of parse_json.
 */
#include "json_parse.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

TEST(JsonParse, CountsNestingOutsideStringsOnly) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json_depth_within(nested(64)));
  EXPECT_FALSE(json_depth_within(nested(65)));
  // Only the outer object counts, so a limit of 1 holds; the escaped quote must not end the second
  // string.
  EXPECT_TRUE(json_depth_within(R"({"a":"[[[[{{{{","b":"\"[[[["})", 1));
  EXPECT_FALSE(json_depth_within(R"({"a":"\\",[[]]})", 2));  // the escape ends before the quote

  EXPECT_EQ(parse_json(nested(65)).error(), "nested deeper than 64 levels");
  EXPECT_EQ(parse_json("{\"a\":").error(), "not valid JSON");
  EXPECT_EQ(parse_json(R"({"b":1,"a":[2]})")->dump(), R"({"b":1,"a":[2]})");
}

}  // namespace
}  // namespace glimra
