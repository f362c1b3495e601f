/*
 * Runs the recent list and the settings against real files in a temporary folder, through their
 * public functions. Some cases build the file by successive calls and check order, counts and the
 * cap; others plant spoilt text and check what survives reading it.
 */
#include "desktop/recent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/settings.h"
#include "testing/temp_dir.h"

namespace glimra {
namespace {

using test_support::TempDir;

// Stands in for the disk check, so made-up paths such as "/p/5" count as present.
const auto all_exist = [](const std::string&) { return true; };

std::vector<std::string> roots(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["root"].get<std::string>());
  return out;
}

TEST(RecentFolders, MostRecentFirstAtMostTenAndCountsKept) {
  TempDir tmp;
  const std::string dir = tmp / "data/glimra-code-viewer";  // made on the first write
  // Each folder goes to the front, so twelve leave /p/11 down to /p/2; /p/0 and /p/1 fall off the
  // end.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(touch_recent(dir, "/p/" + std::to_string(i), i, 1000 + i));
  // Reopened without a count: moves to the front and keeps the count it had.
  ASSERT_TRUE(touch_recent(dir, "/p/5", std::nullopt, 5000));
  // A count saved later changes the entry in its place.
  ASSERT_TRUE(touch_recent(dir, "/p/11", 4, 6000, /*opened=*/false));
  const auto list = list_recent(dir, all_exist);
  ASSERT_EQ(list.size(), kMaxRecent);
  // /p/5 leads because it was reopened; /p/11 stays second although its time, 6000, is later than
  // 5000.
  EXPECT_EQ(roots(list), (std::vector<std::string>{"/p/5", "/p/11", "/p/10", "/p/9", "/p/8", "/p/7", "/p/6", "/p/4",
                                                   "/p/3", "/p/2"}));
  EXPECT_EQ(list[1]["comments"], 4);
  EXPECT_EQ(list[0], (nlohmann::ordered_json{
                         {"root", "/p/5"}, {"name", "5"}, {"comments", 5}, {"lastReviewed", 5000}, {"exists", true}}));
}

TEST(RecentFolders, RemovedAndMissingFolders) {
  TempDir tmp;
  ASSERT_TRUE(touch_recent(tmp.path(), "/gone", 2, 1));
  ASSERT_TRUE(touch_recent(tmp.path(), tmp.path(), 0, 2));
  ASSERT_TRUE(remove_recent(tmp.path(), "/not-listed"));
  const auto list = list_recent(tmp.path(), [](const std::string& p) { return p != "/gone"; });
  // "/gone" was touched first, so the temporary folder pushed it to index 1.
  EXPECT_EQ(list[1]["exists"], false);
  ASSERT_TRUE(remove_recent(tmp.path(), "/gone"));
  EXPECT_EQ(roots(list_recent(tmp.path(), all_exist)), std::vector<std::string>{tmp.path()});
  EXPECT_EQ(touch_recent(tmp.path(), "relative", 0, 3).error(), "a recent folder must be an absolute path: relative");
}

TEST(RecentFolders, ASpoiltFileLosesOnlyWhatItSpoilt) {
  TempDir tmp;
  // In turn: a good entry, a root that is no string, an entry that is no object, a relative path,
  // a duplicate, and a root with no count, which is still kept.
  tmp.put(kRecentFile, R"({"folders":[{"root":"/a","comments":3},{"root":7},"x",{"root":"rel"},{"root":"/a"},{"root":"/b"}]})");
  EXPECT_EQ(roots(list_recent(tmp.path(), all_exist)), (std::vector<std::string>{"/a", "/b"}));
  tmp.put(kRecentFile, "not json");
  EXPECT_TRUE(list_recent(tmp.path(), all_exist).empty());
  // Unparsable text reads as an empty list, so this write replaces the file with one entry.
  ASSERT_TRUE(touch_recent(tmp.path(), "/c", 1, 9));
  EXPECT_EQ(roots(list_recent(tmp.path(), all_exist)), std::vector<std::string>{"/c"});
}

TEST(Settings, EachWriterKeepsItsOwnKey) {
  TempDir tmp;
  EXPECT_EQ(load_settings(tmp.path()), nlohmann::ordered_json::object());
  ASSERT_TRUE(merge_settings(tmp.path(), {{"window", {{"width", 1000}}}}));
  ASSERT_TRUE(merge_settings(tmp.path(), {{"page", {{"theme", "light"}}}}));
  // Merging works on top-level keys: the whole "window" value is replaced, while "page" is
  // untouched.
  ASSERT_TRUE(merge_settings(tmp.path(), {{"window", {{"width", 1200}}}}));
  EXPECT_EQ(load_settings(tmp.path()),
            (nlohmann::ordered_json{{"window", {{"width", 1200}}}, {"page", {{"theme", "light"}}}}));
  EXPECT_EQ(merge_settings(tmp.path(), nlohmann::ordered_json::array()).error(), "the settings to save must be an object");
  // Valid JSON that is not an object also loads as empty settings.
  tmp.put(kSettingsFile, "[1,2]");
  EXPECT_EQ(load_settings(tmp.path()), nlohmann::ordered_json::object());
}

}  // namespace
}  // namespace glimra
