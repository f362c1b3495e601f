/*
 * Drives FolderWatch against real temporary folders and checks what it reports and how many
 * folders it holds. File changes reach the watch only while the default main context runs, so each
 * test changes files and then turns the loop through spin_until() or settle(). The fixture's
 * callback stores every report in `reports`, which tests clear between steps so that earlier
 * changes cannot satisfy a later check.
 */
#include "watch/gio/folder_watch.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace glimra {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

// How changes are split into batches depends on timing, so tests ask all() or saw() about the
// union of them and look at single batches only for repeats.
struct Reports {
  std::vector<std::vector<std::string>> batches;
  std::string root;

  std::set<std::string> all() const {
    std::set<std::string> out;
    for (const auto& b : batches) out.insert(b.begin(), b.end());
    return out;
  }
  bool saw(const std::string& path) const { return all().contains(path); }
};

// Runs the main loop until `done` holds or two seconds pass.
template <class Pred>
bool spin_until(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE keeps the iteration from blocking when nothing is pending, so the deadline is still
    // checked.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// Lets whatever is in flight arrive, for the cases that expect silence.
void settle() {
  // 400 ms outlasts the monitors' 50 ms rate limit plus the 200 ms longest wait, so a change that
  // was noticed would have been reported by then.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

void append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// Starts every test with four watched folders, the base for the counts below. `watch` is declared
// last and so destroyed first, while the `reports` its callback writes to and the folder it
// watches still exist.
class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("a.txt", "one\n");
    dir.put("src/b.py", "x = 1\n");
    dir.put("node_modules/pkg/index.js", "");
    dir.put(".git/HEAD", "ref: refs/heads/main\n");
    dir.put(".glimra/review/replies.jsonl", "");
    auto started = watch.start(dir.path());
    ASSERT_TRUE(started) << started.error();
    // The root, src, .glimra and .glimra/review; not node_modules or .git.
    EXPECT_EQ(started->folders, 4u);
    EXPECT_TRUE(started->complete);
  }

  TempDir dir;
  Reports reports;
  FolderWatch watch{[this](const std::string& root, std::vector<std::string> paths) {
    reports.root = root;
    reports.batches.push_back(std::move(paths));
  }};
};

TEST_F(FolderWatchTest, AppendsInsideTheFolderAreReportedOnceEachAsRelativePaths) {
  for (int i = 0; i < 5; ++i) append(dir / "a.txt", "more\n");
  append(dir / ".glimra/review/replies.jsonl", "{}\n");
  ASSERT_TRUE(
      spin_until([&] { return reports.saw("a.txt") && reports.saw(".glimra/review/replies.jsonl"); }));
  EXPECT_EQ(reports.root, dir.path());
  for (const auto& batch : reports.batches) {
    EXPECT_EQ(std::set<std::string>(batch.begin(), batch.end()).size(), batch.size()) << "paths repeat";
  }
  // Several writes in a burst make one report, not one each.
  EXPECT_LT(reports.batches.size(), 4u);
}

TEST_F(FolderWatchTest, SkippedFoldersAndLinkedFoldersAreNotWatched) {
  TempDir outside;
  outside.put("secret.txt", "");
  fs::create_directory_symlink(outside.path(), dir / "linked");
  // Creating the link is itself a change in the root and gets reported. Waiting for that and
  // clearing it leaves only the writes below to be judged.
  settle();
  reports.batches.clear();

  append(dir / "node_modules/pkg/index.js", "x");
  append(dir / ".git/HEAD", "x");
  append(outside / "secret.txt", "x");
  settle();
  EXPECT_TRUE(reports.batches.empty());
  // The link adds nothing to the count, because the watch examines it with lstat and sees a link,
  // not a folder.
  EXPECT_EQ(watch.folders(), 4u);
}

TEST_F(FolderWatchTest, NewFoldersAreWatchedAndWhatTheyHeldIsReported) {
  fs::create_directories(dir / "new/deep");
  // This write can come before the new folders have monitors. It is reported even so, because the
  // watch lists a new folder's contents once its monitor is set up.
  std::ofstream(dir / "new/deep/c.txt") << "c";
  ASSERT_TRUE(spin_until([&] { return reports.saw("new") && reports.saw("new/deep/c.txt"); }));
  // The four from the start plus "new" and "new/deep".
  ASSERT_TRUE(spin_until([&] { return watch.folders() == 6u; }));

  reports.batches.clear();
  // Both folders have monitors by now, so this change has to arrive as an event and not through
  // the listing.
  append(dir / "new/deep/c.txt", "more");
  ASSERT_TRUE(spin_until([&] { return reports.saw("new/deep/c.txt"); }));

  fs::remove_all(dir / "new");
  // Removing the tree must also drop its two monitors, which brings six back to four.
  ASSERT_TRUE(spin_until([&] { return reports.saw("new") && watch.folders() == 4u; }));
}

TEST_F(FolderWatchTest, TruncatingAndReplacingAFileAreReported) {
  ::truncate((dir / "a.txt").c_str(), 0);
  ASSERT_TRUE(spin_until([&] { return reports.saw("a.txt"); }));

  reports.batches.clear();
  std::ofstream(dir / "src/.b.py.tmp") << "y = 2\n";
  // Writing a temporary file and renaming it over the target is how many editors save. The
  // target's name arrives as the second file of the move event, so this covers that path.
  fs::rename(dir / "src/.b.py.tmp", dir / "src/b.py");
  ASSERT_TRUE(spin_until([&] { return reports.saw("src/b.py"); }));
}

TEST_F(FolderWatchTest, AFolderMovedInIsWatchedAndStartingAgainForgetsTheOldRoot) {
  TempDir elsewhere;
  elsewhere.put("moved/m.txt", "m");
  // The file inside causes no event of its own when its folder is moved, so only the listing of
  // the new folder can report "moved/m.txt".
  fs::rename(elsewhere / "moved", dir / "moved");
  ASSERT_TRUE(spin_until([&] { return reports.saw("moved") && reports.saw("moved/m.txt"); }));
  EXPECT_EQ(watch.folders(), 5u);

  TempDir second;
  // start() stops the old watch first, which drops its five monitors and any changes not yet
  // reported; the empty second folder needs just one.
  ASSERT_TRUE(watch.start(second.path()));
  EXPECT_EQ(watch.folders(), 1u);
  reports.batches.clear();
  // The old root is written first, so a monitor left on it would have had its chance by the time
  // "z.txt" is reported.
  append(dir / "a.txt", "x");
  append(second / "z.txt", "z");
  ASSERT_TRUE(spin_until([&] { return reports.saw("z.txt"); }));
  EXPECT_FALSE(reports.saw("a.txt"));
  EXPECT_EQ(reports.root, second.path());
}

TEST(FolderWatchStart, RefusesWhatIsNotAFolder) {
  TempDir dir;
  dir.put("file", "");
  FolderWatch watch{[](const std::string&, std::vector<std::string>) {}};
  // A plain file fails the directory test, a missing path fails stat, and the empty string is
  // refused before stat is called.
  for (const std::string& root : {dir / "file", dir / "missing", std::string()}) {
    auto started = watch.start(root);
    ASSERT_FALSE(started) << root;
    EXPECT_EQ(started.error(), root + " is not a folder");
  }
}

}  // namespace
}  // namespace glimra
