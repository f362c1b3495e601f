#include "commands/file_head.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/case_name.h"
#include "testing/temp_dir.h"

namespace glimra {
namespace {

struct HeadCase {
  std::string text;
  std::size_t max_bytes;
  std::string head;
  bool whole;
  std::size_t lines;
  std::size_t last_length;
};

class FileHeadOf : public ::testing::TestWithParam<HeadCase> {};

TEST_P(FileHeadOf, CutsAtACharacterAndMeasuresTheWholeFile) {
  const HeadCase& c = GetParam();
  const FileHead head = head_of(c.text, c.max_bytes);
  EXPECT_EQ(head.text, c.head);
  EXPECT_EQ(head.whole, c.whole);
  EXPECT_EQ(head.lines, c.lines);
  EXPECT_EQ(head.last_length, c.last_length);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileHeadOf,
    ::testing::Values(HeadCase{"", 4, "", true, 1, 0}, HeadCase{"ab\ncd", 5, "ab\ncd", true, 2, 2},
                      HeadCase{"ab\n", 5, "ab\n", true, 2, 0},  // a final break: a last, empty line
                      HeadCase{"a\r\nb\rc\nd", 99, "a\r\nb\rc\nd", true, 4, 1},
                      // Cut inside the second line: the line's whole length is given.
                      HeadCase{"ab\ncdefgh\nij", 5, "ab\ncd", false, 3, 6},
                      // Cut right after a break: the head stops at an empty start of the next line.
                      HeadCase{"ab\ncdef", 3, "ab\n", false, 2, 4},
                      // Never between "\r" and "\n".
                      HeadCase{"ab\r\ncd", 3, "ab", false, 2, 2},
                      // One long line; "é" is two bytes, "😀" four bytes and two UTF-16 units.
                      HeadCase{"x\xC3\xA9y\xF0\x9F\x98\x80z", 2, "x", false, 1, 6},
                      HeadCase{"x\xC3\xA9y\xF0\x9F\x98\x80z", 6, "x\xC3\xA9y", false, 1, 6}),
    [](const ::testing::TestParamInfo<HeadCase>& info) {
      return ::glimra::testing::describe(info.param.text) + "_max" + std::to_string(info.param.max_bytes);
    });

TEST(FileHead, ReadsWithReadFilesChecks) {
  TempDir tmp;
  tmp.put("big.txt", std::string(kFileHeadBytes, 'a') + "\nb\n");
  tmp.put("bad.txt", std::string(kFileHeadBytes + 10, 'a') + "\xFF");
  const auto head = read_file_head(tmp.path(), "big.txt");
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->text.size(), kFileHeadBytes);
  EXPECT_FALSE(head->whole);
  EXPECT_EQ(head->lines, 3u);
  EXPECT_EQ(head->last_length, kFileHeadBytes);
  // A fault past the head is still found: the head is never shown for a file that cannot be.
  const auto bad = read_file_head(tmp.path(), "bad.txt");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a UTF-8 text file");
}

}  // namespace
}  // namespace glimra
