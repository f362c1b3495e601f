#include "commands/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/case_name.h"

namespace glimra::fsutil {
namespace {

struct LossyCase {
  std::string input;
  std::string expected;
};

class FilesUtf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(FilesUtf8Lossy, ReplacesEachInvalidSequenceOnce) {
  const LossyCase& c = GetParam();
  EXPECT_EQ(utf8_lossy(c.input), c.expected);
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
}

#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Files, FilesUtf8Lossy,
    ::testing::Values(LossyCase{"", ""}, LossyCase{"plain.txt", "plain.txt"},
                      LossyCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      LossyCase{"\xFF", FFFD},
                      LossyCase{"a\xE2\x82z", "a" FFFD "z"},               // truncated sequence: one mark
                      LossyCase{"\xF0\x9F\x98", FFFD},                     // truncated at the end
                      LossyCase{"\xC0\xAF", FFFD FFFD},                    // overlong
                      LossyCase{"\xF0\x80\x80", FFFD FFFD FFFD},           // overlong 4-byte lead
                      LossyCase{"\xED\xA0\x80", FFFD FFFD FFFD},           // surrogate
                      LossyCase{"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // above U+10FFFF
                      LossyCase{"x\x80y", "x" FFFD "y"}),
    ::glimra::testing::CaseNameBy(&LossyCase::input));

// The scan takes ASCII eight bytes at a time: what follows must be found
// at every offset within and across the words.
TEST(FilesUtf8, FindsEachSequenceAtEveryOffset) {
  for (std::size_t at = 0; at <= 20; ++at) {
    const std::string pad(at, 'a'), tail(23 - at, 'b');
    EXPECT_EQ(utf8_lossy(pad + "\xFF" + tail), pad + FFFD + tail) << at;
    EXPECT_FALSE(is_valid_utf8(pad + "\xFF" + tail)) << at;
    const std::string good = pad + "\xE2\x80\x94" + tail;
    EXPECT_EQ(utf8_lossy(good), good) << at;
    EXPECT_TRUE(is_valid_utf8(good)) << at;
  }
}
#undef FFFD

}  // namespace
}  // namespace glimra::fsutil
