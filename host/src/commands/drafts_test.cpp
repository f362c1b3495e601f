/*
 * Checks the drafts code from the hash and the folder rule up to saving, loading and deleting on a
 * real disk. The Drafts fixture gives each test one temporary folder for the data and another as
 * the project, and leaves the drafts folder itself unmade so that its creation can be observed.
 * Lookups of environment variables go through a map, so the folder rule is tested without touching
 * the process environment. Several tests damage a draft by hand and then check that its bytes are
 * still there.
 */
#include "commands/drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

using test_support::mode_of;
using test_support::slurp;
using test_support::TempDir;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the lookup stays usable after env_of returns. A name not in
  // the map gives nullopt, which differs from a variable set to an empty string.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Sha256, MatchesKnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes also covers input that spans many hash blocks.
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

struct DirCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* expected;  // nullptr: an error
};

class DraftsDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(DraftsDir, FollowsTheXdgRule) {
  const DirCase& c = GetParam();
  auto dir = drafts_dir(env_of(c.env));
  // A null expectation stands for the error case, which must be handled before c.expected is
  // compared as text.
  if (c.expected == nullptr) {
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "cannot find the user's data folder: neither XDG_DATA_HOME nor HOME is set");
  } else {
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.expected);
  }
}

// An empty and a relative XDG_DATA_HOME both fail the leading-slash test and fall through to HOME.
// The lambda uses each case's name as the test's suffix, so names must be unique and keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Env, DraftsDir,
    ::testing::Values(
        DirCase{
            "xdg_set", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/glimra-code-viewer/drafts"},
        DirCase{"xdg_trailing_slash", {{"XDG_DATA_HOME", "/data/"}}, "/data/glimra-code-viewer/drafts"},
        DirCase{"xdg_unset", {{"HOME", "/home/u"}}, "/home/u/.local/share/glimra-code-viewer/drafts"},
        DirCase{"xdg_empty",
                {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                "/home/u/.local/share/glimra-code-viewer/drafts"},
        DirCase{"xdg_relative_ignored",
                {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
                "/home/u/.local/share/glimra-code-viewer/drafts"},
        DirCase{"nothing_set", {}, nullptr}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

class Drafts : public ::testing::Test {
 protected:
  // The umask belongs to the whole process and affects the modes of new folders. Fixing it at 022
  // makes the mode checks independent of the caller's setting, and TearDown puts the old one back.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  TempDir data_;
  TempDir project_;
  // Built from data_, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string dir_ = data_ / "xdg/glimra-code-viewer/drafts";
  mode_t old_umask_ = 0;
};

TEST_F(Drafts, SavesUnderTheHashOfTheRootAndLoadsItBack) {
  const std::string draft = R"({"version":1,"comments":[{"id":"c1-rld","file":"a.py"}]})";
  ASSERT_TRUE(save_draft(dir_, project_.path(), draft));

  const std::string file = dir_ + "/" + sha256_hex(project_.path()) + ".json";
  EXPECT_EQ(draft_path(dir_, project_.path()), file);
  EXPECT_EQ(slurp(file), draft);
  auto loaded = load_draft(dir_, project_.path());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, draft);

  // Nothing lands in the project, and another root has no draft.
  EXPECT_TRUE(fs::is_empty(project_.path()));
  // The added slash changes the hashed bytes, so this counts as another root.
  auto other = load_draft(dir_, project_.path() + "/");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
}

TEST_F(Drafts, TheAsideIsASecondFileThatLeavesTheMainDraftAlone) {
  const std::string main_text = "{\"version\":99,\"comm";  // unreadable: kept as it is
  fs::create_directories(dir_);
  { std::ofstream(draft_path(dir_, project_.path())) << main_text; }
  // Saving the aside must succeed although the main draft is broken: save_draft checks the new
  // text and doesn't read the file in the other slot.
  ASSERT_TRUE(save_draft(dir_, project_.path(), R"({"n":1})", DraftSlot::kAside));

  EXPECT_EQ(draft_path(dir_, project_.path(), DraftSlot::kAside),
            dir_ + "/" + sha256_hex(project_.path()) + ".aside.json");
  EXPECT_EQ(slurp(draft_path(dir_, project_.path())), main_text);
  auto aside = load_draft(dir_, project_.path(), DraftSlot::kAside);
  ASSERT_TRUE(aside) << aside.error();
  EXPECT_EQ(aside->value_or(""), R"({"n":1})");

  ASSERT_TRUE(delete_draft(dir_, project_.path(), DraftSlot::kAside));
  EXPECT_FALSE(fs::exists(draft_path(dir_, project_.path(), DraftSlot::kAside)));
  EXPECT_EQ(slurp(draft_path(dir_, project_.path())), main_text);

  EXPECT_EQ(draft_slot(std::nullopt).value(), DraftSlot::kMain);
  EXPECT_EQ(draft_slot("aside").value(), DraftSlot::kAside);
  // The main slot is chosen by leaving the name out; spelling it "main" is an error.
  EXPECT_EQ(draft_slot("main").error(), "unknown review draft slot: main");
}

TEST_F(Drafts, CreatesMissingDataFoldersPrivate) {
  ASSERT_FALSE(fs::exists(data_ / "xdg"));
  ASSERT_TRUE(save_draft(dir_, project_.path(), "{}"));
  // Each folder made on the way must be 0700, not just the last one.
  for (const char* rel : {"xdg", "xdg/glimra-code-viewer", "xdg/glimra-code-viewer/drafts"}) {
    EXPECT_EQ(mode_of(data_ / rel), 0700u) << rel;
  }
  // A folder that was there already keeps its mode.
  TempDir other;
  ::chmod(other.path().c_str(), 0755);
  // mkdir on the existing parent gives EEXIST, which create_private_dirs accepts without a chmod;
  // "drafts" below it is new and private.
  ASSERT_TRUE(save_draft(other / "drafts", project_.path(), "{}"));
  EXPECT_EQ(mode_of(other.path()), 0755u);
  EXPECT_EQ(mode_of(other / "drafts"), 0700u);
}

TEST_F(Drafts, ReplacesAtomicallyAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(save_draft(dir_, project_.path(), R"({"n":1})"));
  const std::string file = draft_path(dir_, project_.path());
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // A reader holding the old file keeps reading the old content.
  std::ifstream old_reader(file);

  ASSERT_TRUE(save_draft(dir_, project_.path(), R"({"n":2})"));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The open reader keeps the old inode in use, so its number can't be given to the new file and
  // the comparison is reliable.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename, not rewritten in place";
  EXPECT_EQ(slurp(file), R"({"n":2})");
  std::string old_text;
  // The first read through this stream comes after the second save, yet it must yield the old
  // text, because the rename left the old file's bytes untouched.
  std::getline(old_reader, old_text);
  EXPECT_EQ(old_text, R"({"n":1})");

  std::size_t files = 0;
  // A temporary file left by either save would raise the count above one.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(Drafts, RefusesToSaveTextThatIsNotJsonAndKeepsTheOldDraft) {
  ASSERT_TRUE(save_draft(dir_, project_.path(), R"({"n":1})"));
  // The text is checked before any folder or file is touched, so the earlier draft survives the
  // refusal.
  auto saved = save_draft(dir_, project_.path(), R"({"n":)");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "the review draft to save is not valid JSON");
  EXPECT_EQ(slurp(draft_path(dir_, project_.path())), R"({"n":1})");
}

TEST_F(Drafts, ADraftThatIsNotJsonIsReportedAndKept) {
  ASSERT_TRUE(save_draft(dir_, project_.path(), "{}"));
  const std::string file = draft_path(dir_, project_.path());
  { std::ofstream(file, std::ios::trunc) << "{\"version\":1,\"comm"; }

  // load_draft reports the cut-off text but doesn't delete or rewrite it, so the user's bytes can
  // still be recovered by hand.
  auto loaded = load_draft(dir_, project_.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "the review draft " + file + " is not valid JSON");
  EXPECT_EQ(slurp(file), "{\"version\":1,\"comm");
}

TEST_F(Drafts, SomethingElseInTheDraftsPlaceIsAnError) {
  const std::string file = draft_path(dir_, project_.path());
  // A folder can be opened read-only, so the open succeeds and it is the file type check in
  // read_whole that refuses it.
  fs::create_directories(file);
  auto loaded = load_draft(dir_, project_.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "the review draft " + file + " is not a regular file");
}

TEST_F(Drafts, DeleteRemovesTheDraftAndToleratesNone) {
  ASSERT_TRUE(save_draft(dir_, project_.path(), "{}"));
  ASSERT_TRUE(delete_draft(dir_, project_.path()));
  EXPECT_FALSE(fs::exists(draft_path(dir_, project_.path())));
  auto loaded = load_draft(dir_, project_.path());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
  // The second delete finds no file; unlink's ENOENT counts as success.
  EXPECT_TRUE(delete_draft(dir_, project_.path()));
  // Also when the data folder was never made.
  EXPECT_TRUE(delete_draft(data_ / "never", project_.path()));
}

TEST_F(Drafts, TheDemoProjectHasNoDraft) {
  // An empty root is refused before create_private_dirs runs, so not even the drafts folder
  // appears. Loading with an empty root gives no draft instead of an error, and hashes nothing.
  auto saved = save_draft(dir_, "", "{}");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "no project root open");
  EXPECT_FALSE(fs::exists(dir_));
  auto loaded = load_draft(dir_, "");
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
}

}  // namespace
}  // namespace glimra
