/*
 * Checks the reader alone, without a thread, by changing a replies file between calls to read().
 * The tests follow its position in the file: it must continue after whole lines, hold back an
 * unfinished one, and start over when the file shrinks or is replaced. Further tests cover batches
 * together with a line over the cap, and links in the path.
 */
#include "agent/replies_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace glimra {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

// The number shows up in the comment id, so line(3) reads back as "c3" and a test can compare
// order by ids alone.
std::string line(int n, const std::string& review = "r1") {
  return R"({"type":"reply","at":"2026-01-01T00:00:00.000Z","review":")" + review + R"(","comment":"c)" +
         std::to_string(n) + R"(","status":"fixed","body":"n)" + std::to_string(n) + "\"}\n";
}

class RepliesReaderTest : public ::testing::Test {
 protected:
  std::string file() const { return dir / std::string(kRepliesPath); }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next read().
  void append(const std::string& text) const {
    fs::create_directories(fs::path(file()).parent_path());
    std::ofstream(file(), std::ios::app | std::ios::binary) << text;
  }
  static std::vector<std::string> comments(const RepliesBatch& b) {
    std::vector<std::string> out;
    for (const Reply& r : b.replies) out.push_back(r.comment);
    return out;
  }
  TempDir dir;
};

TEST_F(RepliesReaderTest, ReadsOnlyWholeLinesAddedSinceTheLastRead) {
  RepliesReader reader(dir.path());
  // Nothing has been written yet: a missing file gives an empty batch, not an error.
  auto none = reader.read();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->replies.empty());

  // Of the two lines between the replies, "not json" counts as skipped and the blank one does not,
  // hence a count of 1.
  append(line(1) + "not json\n\n" + line(2));
  std::string third = line(3);
  append(third.substr(0, 20));  // a writer part-way through its line
  auto first = reader.read();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->from_start);
  EXPECT_EQ(comments(*first), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(first->skipped, 1u);

  // The rest of the third line joins the 20 bytes the reader kept, so c3 comes out whole and is
  // not counted as skipped.
  append(third.substr(20) + line(4));
  auto second = reader.read();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->from_start);
  EXPECT_EQ(comments(*second), (std::vector<std::string>{"c3", "c4"}));
  EXPECT_EQ(second->skipped, 0u);
}

TEST_F(RepliesReaderTest, AShrunkOrReplacedFileIsReadAgainFromItsStart) {
  RepliesReader reader(dir.path());
  append(line(1) + line(2));
  ASSERT_EQ(reader.read()->replies.size(), 2u);

  // The inode stays the same here. The reader notices because one line is shorter than the two it
  // had already consumed.
  fs::resize_file(file(), 0);
  append(line(3));
  auto truncated = reader.read();
  ASSERT_TRUE(truncated);
  EXPECT_TRUE(truncated->from_start);
  EXPECT_EQ(comments(*truncated), (std::vector<std::string>{"c3"}));

  // Replaced by a longer file: another inode, so from the start again.
  const std::string fresh = dir / "fresh.jsonl";
  // Three lines against the one read before: the size alone would look like an addition, and the
  // reader would start in the middle.
  std::ofstream(fresh) << line(5) + line(6) + line(7);
  fs::rename(fresh, file());
  auto replaced = reader.read();
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->from_start);
  EXPECT_EQ(comments(*replaced), (std::vector<std::string>{"c5", "c6", "c7"}));
}

TEST_F(RepliesReaderTest, SkipsAndCountsALineOverOneMebibyteAndReadsInBatches) {
  std::string text = line(1) + std::string(kMaxReplyLine + 10, 'x') + "\n";
  for (int i = 2; i <= 50; ++i) text += line(i);
  append(text);
  // With full reads, the first batch ends at the 1 MiB byte cap, inside the long line, with c1
  // alone. The second finishes and skips that line, then takes c2 to c11. Three more batches of
  // ten reach c41, and the sixth brings the last nine, c42 to c50.
  RepliesReader reader(dir.path(), RepliesReader::Limits{10, 1u << 20});
  std::vector<std::string> all;
  std::size_t skipped = 0;
  int batches = 0;
  for (bool more = true; more; ++batches) {
    auto batch = reader.read();
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->from_start, batches == 0);
    for (auto& c : comments(*batch)) all.push_back(c);
    skipped += batch->skipped;
    more = batch->more;
  }
  EXPECT_EQ(all.size(), 50u);
  EXPECT_EQ(all.front(), "c1");
  EXPECT_EQ(all.back(), "c50");
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(batches, 6);  // the long line fills one; then ten replies each
}

// A link is refused both as a folder on the way and as the file itself, and the message names the
// path up to the link.
TEST_F(RepliesReaderTest, NeverReadsThroughASymbolicLink) {
  TempDir elsewhere;
  elsewhere.put("review/replies.jsonl", line(1));
  fs::create_directory_symlink(elsewhere.path(), dir / ".glimra");
  RepliesReader reader(dir.path());
  auto batch = reader.read();
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), "refusing to read through a symbolic link: .glimra");

  fs::remove(dir / ".glimra");
  fs::create_directories(dir / ".glimra/review");
  fs::create_symlink(elsewhere / "review/replies.jsonl", file());
  batch = reader.read();
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), "refusing to read through a symbolic link: .glimra/review/replies.jsonl");
}

}  // namespace
}  // namespace glimra
