/*
 * Checks the path, gathering, timing and payload helpers of the folder watch as plain functions,
 * with no monitors, files or main loop. Time points are made up from a zero start, so no test
 * waits.
 */
#include "watch/changed_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace glimra {
namespace {

using namespace std::chrono_literals;

TEST(RelativeToRoot, GivesThePathBelowTheRootOrNothing) {
  struct Case {
    const char* root;
    const char* path;
    std::optional<std::string> rel;
  };
  // Besides plain paths, the cases cover a root with a trailing slash, the root itself, a sibling
  // sharing the root's prefix, and "/", which has no separator to strip after it.
  const Case cases[] = {
      {"/p/shop", "/p/shop/a.txt", "a.txt"},     {"/p/shop/", "/p/shop/src/b.py", "src/b.py"},
      {"/p/shop", "/p/shop", std::nullopt},      {"/p/shop", "/p/shopping/a.txt", std::nullopt},
      {"/p/shop", "/other/a.txt", std::nullopt}, {"/", "/etc/hosts", "etc/hosts"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_to_root(c.root, c.path), c.rel) << c.root << " " << c.path;
}

TEST(WatchedFolder, LeavesOutEveryFolderTheListingSkips) {
  EXPECT_TRUE(watched_folder("src/app"));
  EXPECT_TRUE(watched_folder(".glimra/review"));
  EXPECT_TRUE(watched_folder("Build"));
  EXPECT_FALSE(watched_folder("node_modules"));
  // A skipped name counts at any depth: "web" passes, then "node_modules" ends the walk before
  // "pkg" is looked at.
  EXPECT_FALSE(watched_folder("web/node_modules/pkg"));
  EXPECT_FALSE(watched_folder(".git/refs"));
  EXPECT_FALSE(watched_folder("src/.cache"));
}

TEST(ChangedPaths, KeepsEachPathOnceInTheOrderFirstSeen) {
  ChangedPaths paths;
  for (const char* p : {"b", "a", "b", "c", "a"}) paths.add(p);
  EXPECT_EQ(paths.take(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(paths.empty());
  // "b" was taken already, so getting it again shows that take() also forgets what was seen.
  paths.add("b");
  EXPECT_EQ(paths.take(), (std::vector<std::string>{"b"}));
}

TEST(ReportDue, AfterAPauseButNeverLaterThanTheLongestWait) {
  const WatchTiming timing{40ms, 200ms};
  const WatchClock::time_point t0{};
  EXPECT_EQ(report_due(timing, t0, t0), t0 + 40ms);
  // The pause decides here, as 100 + 40 is below 200; in the next case 190 + 40 exceeds it and the
  // cap decides.
  EXPECT_EQ(report_due(timing, t0, t0 + 100ms), t0 + 140ms);
  EXPECT_EQ(report_due(timing, t0, t0 + 190ms), t0 + 200ms);
}

TEST(FilesChangedPayload, IsRootThenPaths) {
  // The quotes inside the file name must come out escaped, and comparing the whole text also fixes
  // the key order.
  EXPECT_EQ(files_changed_payload("/p/shop", {"a.txt", "src/\"q\".py"}).text,
            R"({"root":"/p/shop","paths":["a.txt","src/\"q\".py"]})");
}

}  // namespace
}  // namespace glimra
