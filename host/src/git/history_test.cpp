/*
 * Runs git_old_text, git_bases and bases_json against repositories built in temporary folders.
 * File states are set up through GitRepo as committed, staged or merely written, and then read
 * back, so the expected values show which of those states counts. The cases also pin the exact
 * error texts and the difference between an empty answer and none.
 */
#include "git/history.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace glimra::git {
namespace {

using test_support::GitRepo;
using test_support::TempDir;

TEST(GitOldText, TheFileAsItWasAtTheBase) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("src/a.txt", "one\n");
  // One byte over 4 MiB (4 * 1024 * 1024 = 4194304), while exact.txt below sits right on the limit
  // and must still be readable.
  g.put_and_stage("big.txt", std::string(4'194'305, 'a'));
  g.put_and_stage("latin1.txt", "caf\xe9\n");
  g.put_and_stage("exact.txt", std::string(4'194'304, 'a'));
  g.commit("one");
  g.put_and_stage("src/a.txt", "two\n");
  g.commit("two");
  // Written to the working tree only, so "three" must never come back: a null base reads HEAD's
  // "two", not the file on disk.
  g.put("src/a.txt", "three\n");

  struct Case {
    std::optional<std::string> base;
    std::string path;
    std::optional<std::string> text;
  };
  // The path may use backslashes or a leading "./" and still find the same entry. A missing file
  // and a folder both give nothing rather than an error.
  for (const Case& k : std::vector<Case>{{std::nullopt, "src/a.txt", "two\n"},
                                         {"HEAD~1", "src/a.txt", "one\n"},
                                         {"HEAD", "src\\a.txt", "two\n"},
                                         {"HEAD", "./src/a.txt", "two\n"},
                                         {std::nullopt, "src/new.txt", std::nullopt},
                                         {std::nullopt, "src", std::nullopt}}) {
    SCOPED_TRACE(k.path);
    auto r = git_old_text(dir.path(), k.base, k.path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, k.text);
  }
  EXPECT_EQ(git_old_text(dir.path(), std::nullopt, "exact.txt")->value().size(), 4'194'304u);
  struct Failing {
    std::optional<std::string> base;
    std::string path, error;
  };
  for (const Failing& k : std::vector<Failing>{{std::nullopt, "big.txt", "file too large to view (>4 MB)"},
                                               {std::nullopt, "latin1.txt", "not a UTF-8 text file"},
                                               {std::nullopt, "../x", "unsafe path component in ../x"},
                                               {"nope", "src/a.txt", "unknown revision: nope"}}) {
    SCOPED_TRACE(k.path);
    auto r = git_old_text(dir.path(), k.base, k.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.error);
  }
}

TEST(GitOldText, NothingWithoutACommitOrARepository) {
  TempDir dir;
  dir.put("plain/a.txt", "a\n");
  EXPECT_EQ(*git_old_text(dir / "plain", std::nullopt, "a.txt"), std::nullopt);
  // A sibling of plain, not its parent: open_repo also searches parent folders, so a repository
  // above plain would be found from there.
  GitRepo g(dir / "repo");
  g.put_and_stage("a.txt", "a\n");
  EXPECT_EQ(*git_old_text(g.path(), std::nullopt, "a.txt"), std::nullopt);
}

TEST(GitBases, BranchesLocalThenRemoteAndRecentCommits) {
  TempDir dir;
  GitRepo g(dir.path());
  // A repository without commits gives empty lists, unlike the null expected at the end for a
  // folder outside one.
  EXPECT_EQ(bases_json(*git_bases(dir.path())), R"({"branches":[],"commits":[]})");
  std::string last;
  for (int i = 1; i <= 32; ++i) {
    g.put_and_stage("a.txt", std::to_string(i));
    last = g.commit("commit " + std::to_string(i) + "\n\nbody", 1'700'000'000 + i * 60);
  }
  g.branch("zeta", last);
  g.branch("alpha", last);
  g.set_ref("refs/remotes/origin/main", last);
  // A symbolic ref beside the remote branches; the names expected below leave it out.
  ASSERT_EQ(git_reference_symbolic_create(nullptr, g.get(), "refs/remotes/origin/HEAD",
                                          "refs/remotes/origin/main", 1, nullptr),
            0);
  auto r = git_bases(dir.path());
  ASSERT_TRUE(r && *r);
  std::vector<std::string> names;
  for (const auto& b : (*r)->branches) names.push_back(b.name + (b.remote ? " (remote)" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "master", "zeta", "origin/main (remote)"}));
  const auto& commits = (*r)->commits;
  ASSERT_EQ(commits.size(), kRecentCommits);
  EXPECT_EQ(commits.front().commit, last);
  // The short id's length is not fixed, so it is compared with as many leading characters of the
  // full id.
  EXPECT_EQ(commits.front().short_id, last.substr(0, commits.front().short_id.size()));
  EXPECT_GE(commits.front().short_id.size(), 7u);
  EXPECT_EQ(commits.front().summary, "commit 32");
  EXPECT_EQ(commits.front().author, "Ada Reviewer");
  // Commit 32 is stamped 1700000000 + 32 * 60 = 1700001920, which is 22:45:20 UTC.
  EXPECT_EQ(commits.front().time, "2023-11-14T22:45:20.000Z");
  // With 32 commits and room for 30, commits 2 and 1 drop off the end.
  EXPECT_EQ(commits.back().summary, "commit 3");

  TempDir plain;
  EXPECT_EQ(bases_json(*git_bases(plain.path())), "null");
}

}  // namespace
}  // namespace glimra::git
