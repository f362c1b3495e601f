/*
 * Runs replace_beneath and append_beneath against real folders on disk: clearing of stale
 * temporary files, refusal of links beneath the root, and the state a killed writer leaves. Each
 * test gets a fresh folder as its root, lays out files with put and judges the outcome through
 * names_in, slurp or the returned error. Files that must look abandoned are backdated, since a
 * recent one is spared whether or not it is locked. Error texts are compared whole, so rewording a
 * message breaks these tests.
 */
#include "commands/beneath_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/figures.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

class BeneathRoot : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the pattern must be writable and holds the real path
  // afterwards.
  BeneathRoot() {
    std::string pattern = (fs::temp_directory_path() / "glimra-beneath-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
  }
  ~BeneathRoot() override {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::string at(const std::string& rel) const { return root + "/" + rel; }

  void put(const std::string& rel, const std::string& bytes) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    // The stream is a temporary: it is flushed and closed when this statement ends, so the file is
    // complete before the test goes on.
    std::ofstream(at(rel), std::ios::binary) << bytes;
  }

  std::string slurp(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> names_in(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at(rel))) names.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting allows comparison with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Last written two minutes ago.
  void age(const std::string& rel) const {
    // Two minutes exceeds the one-minute kTempGrace, so is_young no longer spares the file.
    fs::last_write_time(at(rel), fs::file_time_type::clock::now() - std::chrono::minutes(2));
  }

  std::string root;
};

// Cleanup scans just the folder that receives the file, so the equally old and unlocked file in
// "other" stays.
TEST_F(BeneathRoot, ALeftoverTemporaryFileIsRemovedAtTheNextWriteToItsFolder) {
  put("plans/.glimra-tmp-0123456789abcdef0", "half a plan");
  put("other/.glimra-tmp-fedcba98765432100", "not this folder");
  age("plans/.glimra-tmp-0123456789abcdef0");
  age("other/.glimra-tmp-fedcba98765432100");
  ASSERT_TRUE(replace_beneath(root, "plans/p.md", "plan").ok());
  EXPECT_EQ(names_in("plans"), std::vector<std::string>{"p.md"});
  EXPECT_EQ(names_in("other"), std::vector<std::string>{".glimra-tmp-fedcba98765432100"});
}

// A writer's named temporary file exists, unlocked, for a moment before its
// lock is taken; another writer cleaning up must not take it for dead.
TEST_F(BeneathRoot, AYoungUnlockedTemporaryFileIsSpared) {
  put("plans/.glimra-tmp-just-made", "");
  ASSERT_TRUE(replace_beneath(root, "plans/p.md", "plan").ok());
  EXPECT_EQ(names_in("plans"), (std::vector<std::string>{".glimra-tmp-just-made", "p.md"}));
}

TEST_F(BeneathRoot, ATemporaryFileStillLockedByItsWriterIsKept) {
  put("plans/.glimra-tmp-live", "being written");
  const int fd = ::open(at("plans/.glimra-tmp-live").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_TRUE(replace_beneath(root, "plans/p.md", "plan").ok());
  ::close(fd);
  EXPECT_EQ(names_in("plans"), (std::vector<std::string>{".glimra-tmp-live", "p.md"}));
}

TEST_F(BeneathRoot, ALinkAsTheLastFolderIsRefusedEvenWhenItPointsInside) {
  fs::create_directories(at("real"));
  fs::create_directory_symlink(at("real"), at("alias"));
  // The folder is opened with O_NOFOLLOW, so it makes no difference that alias leads back inside
  // the root.
  const auto written = replace_beneath(root, "alias/p.md", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "refusing to write through a symbolic link: alias");
  EXPECT_TRUE(names_in("real").empty());
}

TEST_F(BeneathRoot, AppendRefusesALinkedFolderAndADanglingLinkedLog) {
  fs::create_directories(at(".glimra/review"));
  // The link's target does not exist, so an open that followed it would create "nowhere" through
  // O_CREAT; the last check would show that.
  fs::create_symlink(at("nowhere"), at(".glimra/review/live.jsonl"));
  const auto appended = append_beneath(root, ".glimra/review/live.jsonl", "x\n");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "refusing to write through a symbolic link: .glimra/review/live.jsonl");
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_F(BeneathRoot, APathNamingTheRootIsAFolder) {
  // "./" splits into "." and an empty part; both are dropped, no file name is left, and
  // open_target answers EISDIR.
  const auto written = replace_beneath(root, "./", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory (os error 21)");
}

// A writer killed at any moment leaves the old or the new content, never a
// mix, and its leftovers go at the next write to the folder.
TEST_F(BeneathRoot, AWriterKilledAtRandomMomentsLeavesOldOrNewContentOnly) {
  // The two texts differ in both letter and length, so a truncated or mixed file equals neither.
  const std::string old_text(256 * 1024, 'o');
  const std::string new_text(300 * 1024, 'n');
  ASSERT_TRUE(replace_beneath(root, "p.md", old_text).ok());
  const int kRounds = std::getenv("GLIMRA_LONG") ? 2000 : 200;
  std::mt19937 rng(12345);
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run on into the rest of the test; the
      // parent's SIGKILL ends it.
      for (int i = 0;; ++i) (void)replace_beneath(root, "p.md", i % 2 ? old_text : new_text);
    }
    // The delay is 100 to 2099 microseconds, to spread the kills over different steps of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(100 + rng() % 2000));
    ::kill(child, SIGKILL);
    // Waiting for the child means it is gone, and its lock with it, before the file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = slurp("p.md");
    ASSERT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
  }
  // A writer killed between naming its file and the rename leaves that file
  // behind; files younger than a minute are spared, so let a minute pass.
  for (const std::string& name : names_in("")) {
    // The target itself is not a leftover and keeps its time.
    if (name == "p.md") continue;
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    fs::last_write_time(at(name), past);
  }
  ASSERT_TRUE(replace_beneath(root, "p.md", "done").ok());
  EXPECT_EQ(names_in(""), std::vector<std::string>{"p.md"});
  ::glimra::testing::record_figure("faults", "writers killed mid-save, file old or new every time", kRounds);
}

}  // namespace
}  // namespace glimra
