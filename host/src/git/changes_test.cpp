/*
 * Each test builds a throwaway repository, calls git_changes on it and compares the answer with a
 * literal list, with expected fields or with the git command line's own output. build_mixed makes
 * the richest repository, and several tests share it. must unwraps the two-layer result or throws,
 * and by_path, file, paths_of and path_set reshape the answer for comparison. Where the git binary
 * is absent, the checks that need it are skipped and the literal expectations still run. Other
 * tests cover ignore rules, stale stat data, links, the file cap, the choice of base, worktrees
 * and failure messages.
 */
#include "git/changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "git/history.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace glimra::git {
namespace {

namespace fs = std::filesystem;
using test_support::GitRepo;
using test_support::TempDir;

// Both ends are included, so lines(2, 5) gives four lines, and lines(5, 4) gives an empty string.
std::string lines(int from, int to, const std::string& tag = "line") {
  std::string out;
  for (int i = from; i <= to; ++i) out += tag + " " + std::to_string(i) + "\n";
  return out;
}

// One of everything: committed files, then edits in the index and in the
// working tree, a staged rename, a deletion, a type change, a binary file,
// untracked files in nested folders, an empty one and an ignored one.
void build_mixed(const GitRepo& g) {
  g.put_and_stage("a.txt", lines(1, 10));
  g.put_and_stage("b.txt", lines(1, 5));
  g.put_and_stage("gone.txt", "bye\n");
  // Forty identical long lines move unedited, so the rename is found by content and reports no
  // added or deleted lines.
  g.put_and_stage("moved-src.txt", lines(1, 40, "a fairly long line that makes the rename similar"));
  g.put_and_stage("kind", "was a file\n");
  // The explicit length 9 is needed because the text starts with a NUL byte, where a plain C
  // string would end. The NUL also makes git treat the file as binary.
  g.put_and_stage("bin.dat", std::string("\0\1\2binary", 9));
  g.put_and_stage("sub/inner.txt", "inner\n");
  g.put_and_stage(".gitignore", "*.log\n");
  g.commit("first commit\n\nwith a body");

  // a.txt: line 3 changed, line 6 deleted, two lines added at the end.
  std::string a = lines(1, 10);
  // The searched text includes the newline, so its length is 7, the count given to replace and
  // erase. The result has eleven lines: 1, 2, three, 4, 5, 7, 8, 9, 10, eleven, twelve.
  a.replace(a.find("line 3\n"), 7, "line three\n");
  a.erase(a.find("line 6\n"), 7);
  g.put("a.txt", a + "eleven\ntwelve\n");
  // b.txt: one edit staged, another on top in the working tree.
  g.put_and_stage("b.txt", "staged\n" + lines(2, 5));
  g.put("b.txt", "staged\n" + lines(2, 5) + "worktree\n");
  // Only the working tree loses the file; the index still lists it, so this covers a deletion that
  // was never staged.
  fs::remove(g / "gone.txt");
  fs::create_directories(g / "moved");
  fs::rename(g / "moved-src.txt", g / "moved/dst.txt");
  g.stage("moved-src.txt");
  g.stage("moved/dst.txt");
  // The regular file has to go first, because create_symlink fails when the name already exists.
  fs::remove(g / "kind");
  fs::create_symlink("a.txt", g / "kind");
  g.put("bin.dat", std::string("\0\1\3binary!", 10));
  g.put("sub/inner.txt", "inner\nmore\n");
  g.put("new/deep/x.txt", "x\n");
  g.put("new/y.txt", "y1\ny2\n");
  g.put("empty.txt", "");
  g.put("noise.log", "ignored\n");
}

// The fields of a ChangedFile that fit in a table, with "" standing for no old path. Hunks and ids
// are checked separately.
struct Row {
  std::string status;
  std::string old_path;
  std::uint64_t added, deleted;
  bool binary;
};

std::map<std::string, Row> by_path(const Changes& c) {
  std::map<std::string, Row> out;
  for (const auto& f : c.files)
    out[f.path] = {f.status, f.old_path.value_or(""), f.added, f.deleted, f.binary};
  return out;
}

// The reference points into c, so the Changes must outlive it. A missing path throws, which ends
// the test with the path in the message instead of reading a wrong entry.
const ChangedFile& file(const Changes& c, const std::string& path) {
  for (const auto& f : c.files) {
    if (f.path == path) return f;
  }
  throw std::runtime_error("not listed: " + path);
}

// Takes off both layers: a failed Result throws its error text, and an empty optional, meaning no
// repository, throws too. The answer is returned as a copy, so r may be a temporary.
Changes must(const Result<std::optional<Changes>>& r) {
  if (!r) throw std::runtime_error(r.error());
  if (!*r) throw std::runtime_error("not a repository");
  return **r;
}

TEST(GitChanges, ListsEveryKindOfChange) {
  TempDir dir;
  GitRepo g(dir.path());
  build_mixed(g);
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  EXPECT_EQ(c.base.rev, "HEAD");
  // The commit message also has a body; only its first line may appear here.
  EXPECT_EQ(c.base.summary, "first commit");
  EXPECT_EQ(c.base.commit->size(), 40u);
  EXPECT_FALSE(c.truncated);

  const std::map<std::string, Row> expected = {
      {".gitignore", {"modified", "", 0, 0, false}},
      {"a.txt", {"modified", "", 3, 2, false}},
      {"b.txt", {"modified", "", 2, 1, false}},
      {"bin.dat", {"modified", "", 0, 0, true}},
      {"empty.txt", {"untracked", "", 0, 0, false}},
      {"gone.txt", {"deleted", "", 0, 1, false}},
      {"kind", {"typechange", "", 0, 0, false}},
      {"moved/dst.txt", {"renamed", "moved-src.txt", 0, 0, false}},
      {"new/deep/x.txt", {"untracked", "", 1, 0, false}},
      {"new/y.txt", {"untracked", "", 2, 0, false}},
      {"sub/inner.txt", {"modified", "", 1, 0, false}},
  };
  auto got = by_path(c);
  // .gitignore is unchanged: drop it from the expectation, and the type
  // change's line counts are libgit2's business.
  auto want = expected;
  want.erase(".gitignore");
  got["kind"].added = got["kind"].deleted = 0;
  for (const auto& [path, row] : want) {
    // This must stop the test before got[path] runs, since operator[] would insert an empty row
    // for a missing path and hide the gap from the size check below.
    ASSERT_TRUE(got.count(path)) << path;
    const Row& r = got[path];
    EXPECT_EQ(r.status, row.status) << path;
    EXPECT_EQ(r.old_path, row.old_path) << path;
    EXPECT_EQ(r.added, row.added) << path;
    EXPECT_EQ(r.deleted, row.deleted) << path;
    EXPECT_EQ(r.binary, row.binary) << path;
  }
  // The loop only proves that the wanted rows are present. Equal sizes prove there are no extra
  // ones, such as the ignored noise.log or the unchanged .gitignore.
  EXPECT_EQ(got.size(), want.size());
  std::vector<std::string> order;
  for (const auto& f : c.files) order.push_back(f.path);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  using H = std::vector<std::array<int, 4>>;
  EXPECT_EQ(file(c, "a.txt").hunks, (H{{3, 1, 3, 1}, {5, 0, 6, 1}, {10, 2, 10, 0}}));
  // A side that doesn't exist is 0, 0: the new side for a deleted file, the old side for an
  // untracked one.
  EXPECT_EQ(file(c, "gone.txt").hunks, (H{{0, 0, 1, 1}}));
  EXPECT_EQ(file(c, "new/y.txt").hunks, (H{{1, 2, 0, 0}}));
  EXPECT_TRUE(file(c, "bin.dat").hunks.empty());
  EXPECT_TRUE(file(c, "empty.txt").hunks.empty());
  // The content's id, as `git hash-object` gives it: an edit that keeps the
  // same hunks still changes it.
  EXPECT_EQ(file(c, "new/y.txt").id, "af966e70992ecf079d6bee0f0c183c0498e6fc6c");
  // A deleted file has no current content to take an id from.
  EXPECT_FALSE(file(c, "gone.txt").id);
}

// git's own view of the same repository: `git diff <base>` for tracked
// files and `git ls-files --others` for untracked ones. Neither writes.
struct GitView {
  std::map<std::string, std::string> status;  // path → status, "renamed:<old>"
  // Added and deleted counts by path, kept as git's text because a binary file has "-" in both
  // columns.
  std::map<std::string, std::pair<std::string, std::string>> numstat;
  // Same number order as ChangedFile::hunks, new side first, so the two vectors compare directly.
  std::map<std::string, std::vector<std::array<int, 4>>> hunks;
};

// Runs four git commands and parses their text into one view. Renames are detected only for the
// status map; line counts and hunks are read with --no-renames so that each row carries one plain
// path.
GitView ask_git(const std::string& dir, const std::string& base) {
  GitView v;
  std::istringstream names(test_support::git_output(dir, "diff --name-status -M " + base));
  for (std::string line; std::getline(names, line);) {
    std::istringstream cols(line);
    std::string code, a, b;
    // Columns are separated by tabs. Most rows have a code and one path, leaving b empty; a rename
    // row has the old path and then the new one.
    std::getline(cols, code, '\t');
    std::getline(cols, a, '\t');
    std::getline(cols, b, '\t');
    const std::map<char, std::string> kinds = {
        {'A', "added"}, {'M', "modified"}, {'D', "deleted"}, {'T', "typechange"}};
    // A rename code carries a similarity score, as in "R100", so only its first letter is
    // compared. The entry is filed under the new path, as in git_changes.
    if (code[0] == 'R') {
      v.status[b] = "renamed:" + a;
    } else {
      // at() throws for a status letter outside the table, so an unexpected kind stops the test
      // instead of passing unnoticed.
      v.status[a] = kinds.at(code[0]);
    }
  }
  std::istringstream others(test_support::git_output(dir, "ls-files --others --exclude-standard"));
  for (std::string line; std::getline(others, line);) v.status[line] = "untracked";
  std::istringstream num(test_support::git_output(dir, "diff --numstat --no-renames " + base));
  for (std::string line; std::getline(num, line);) {
    std::istringstream cols(line);
    std::string add, del, path;
    std::getline(cols, add, '\t');
    std::getline(cols, del, '\t');
    std::getline(cols, path, '\t');
    v.numstat[path] = {add, del};
  }
  std::istringstream patch(test_support::git_output(dir, "diff -U0 --no-renames " + base));
  std::string current;
  for (std::string line; std::getline(patch, line);) {
    // The "+++ b/" path wins when there is one. For a deleted file that line reads "+++
    // /dev/null", so the path from the "--- a/" line before it stays. Clearing at "diff --git"
    // keeps one file's path from leaking into the next.
    if (line.starts_with("+++ b/")) current = line.substr(6);
    if (line.starts_with("--- a/") && current.empty()) current = line.substr(6);
    if (line.starts_with("diff --git")) current.clear();
    if (!line.starts_with("@@ ")) continue;
    // The lengths start at 1 because git leaves out a length of one: "@@ -3 +3 @@" means {3, 1, 3,
    // 1}.
    int os = 0, ol = 1, ns = 0, nl = 1;
    // Skips the leading sign and reads the start. For "-10,0" the comma is at 3, the substring is
    // "10,", and stoi stops at the comma, giving 10; the length 0 comes from the text after it.
    // Without a comma, len keeps its default.
    const auto range = [](const std::string& text, int& start, int& len) {
      const auto comma = text.find(',');
      start = std::stoi(text.substr(1, comma));
      if (comma != std::string::npos) len = std::stoi(text.substr(comma + 1));
    };
    std::istringstream h(line.substr(3));
    std::string old_r, new_r;
    // Reads just the two ranges; the closing "@@" and any text git adds after it are left in the
    // stream.
    h >> old_r >> new_r;
    range(old_r, os, ol);
    range(new_r, ns, nl);
    // git prints the old range first, while ChangedFile::hunks puts the new one first, hence the
    // swap.
    v.hunks[current].push_back({ns, nl, os, ol});
  }
  return v;
}

TEST(GitChanges, AgreesWithGitItself) {
  if (!test_support::have_git_binary()) GTEST_SKIP() << "git is not installed";
  TempDir dir;
  GitRepo g(dir.path());
  build_mixed(g);
  // The id is kept before the second commit moves HEAD, so that the loop can name this commit
  // directly.
  const std::string first = must(git_changes(dir.path(), std::nullopt)).base.commit.value();
  // A second commit, so that an older base is compared too.
  g.put_and_stage("c.txt", lines(1, 3));
  g.put_and_stage("a.txt", lines(1, 4));
  g.commit("second");
  g.put("a.txt", lines(2, 6));

  // first and HEAD~1 are the same commit, named once by its full id and once relative to HEAD.
  for (const std::string& base : {std::string("HEAD"), first, std::string("HEAD~1")}) {
    SCOPED_TRACE(base);
    const Changes c = must(git_changes(dir.path(), base));
    const GitView git = ask_git(dir.path(), base);
    std::map<std::string, std::string> ours;
    // Renames are written as "renamed:<old>", the form ask_git uses, so one map comparison checks
    // paths, kinds and old paths in both directions.
    for (const auto& f : c.files) ours[f.path] = f.old_path ? "renamed:" + *f.old_path : f.status;
    EXPECT_EQ(ours, git.status);
    for (const auto& f : c.files) {
      // Untracked files are not in git diff at all, and with --no-renames a rename appears as a
      // deletion plus an addition. A type change is likewise split in git's patch, so these kinds
      // are compared by status only.
      if (f.status == "untracked" || f.status == "renamed" || f.status == "typechange") continue;
      ASSERT_TRUE(git.numstat.count(f.path)) << f.path;
      const auto& [add, del] = git.numstat.at(f.path);
      if (f.binary) {
        EXPECT_EQ(add, "-") << f.path;
        continue;
      }
      EXPECT_EQ(std::to_string(f.added), add) << f.path;
      EXPECT_EQ(std::to_string(f.deleted), del) << f.path;
      // A file whose patch has no "@@" line gets no entry in git.hunks, so a missing key counts as
      // an empty list.
      EXPECT_EQ(f.hunks, git.hunks.count(f.path) ? git.hunks.at(f.path) : decltype(f.hunks){}) << f.path;
    }
  }
}

// A hash of every name, mode and byte under a folder.
std::string tree_hash(const std::string& dir) {
  std::vector<std::string> parts;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // lstat describes a link itself, not its target. The modification time goes into the text as
    // well, so a file rewritten with the same bytes in a later second still changes the result.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string part =
        e.path().string() + ":" + std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtime) + ":";
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      part += bytes.str();
    }
    parts.push_back(std::move(part));
  }
  // Directory iteration has no fixed order; without sorting, two passes over the same tree could
  // differ.
  std::sort(parts.begin(), parts.end());
  std::string all;
  for (const auto& p : parts) all += p + "\n";
  return std::to_string(std::hash<std::string>{}(all)) + "/" + std::to_string(all.size());
}

TEST(GitChanges, NeverWritesUnderDotGit) {
  TempDir dir;
  GitRepo g(dir.path());
  build_mixed(g);
  // Same size, newer time: the index's stat data no longer match, which
  // tempts a refresh to write it back.
  g.put("sub/inner.txt", "INNER\n");
  const fs::path dot_git = g / ".git";
  // With the write bits gone, an ordinary user's attempt to change a file or create one in these
  // folders fails. Links are passed over because fs::permissions would act on their targets.
  for (const auto& e : fs::recursive_directory_iterator(dot_git)) {
    if (!e.is_symlink())
      fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }
  // Taken after the permissions change, because file modes are part of the hash.
  const std::string before = tree_hash(dot_git);
  ASSERT_TRUE(git_changes(dir.path(), std::nullopt));
  // The other read entry points run under the same conditions, since base lookup, old text and
  // branch listing open the repository too.
  ASSERT_TRUE(git_changes(dir.path(), "merge-base"));
  ASSERT_TRUE(git_old_text(dir.path(), std::nullopt, "a.txt"));
  ASSERT_TRUE(git_bases(dir.path()));
  EXPECT_EQ(tree_hash(dot_git), before);
  // Entries can't be removed from a folder without its write bit, so it is put back. This has to
  // follow the hash comparison, which would otherwise see the changed modes.
  for (const auto& e : fs::recursive_directory_iterator(dot_git)) {
    if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST(GitChanges, OutsideARepositoryAnswersNull) {
  TempDir dir;
  dir.put("a.txt", "a\n");
  auto r = git_changes(dir.path(), std::nullopt);
  ASSERT_TRUE(r) << r.error();
  // The call succeeded and holds an empty optional: no repository is an answer, not an error.
  EXPECT_FALSE(*r);
  EXPECT_EQ(changes_json(*r), "null");
}

TEST(GitChanges, NoCommitYetListsEverythingAgainstNothing) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("staged.txt", "s\n");
  g.put("loose/a.txt", "a\n");
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  EXPECT_EQ(c.base.rev, "HEAD");
  EXPECT_FALSE(c.base.commit);
  // With no commit to compare with, whatever is in the index counts as added, while a file outside
  // it stays untracked.
  EXPECT_EQ(by_path(c).at("staged.txt").status, "added");
  EXPECT_EQ(by_path(c).at("loose/a.txt").status, "untracked");
  // Compared as exact text, so key order, nulls and the file order ("loose/" before "staged") are
  // all fixed here.
  EXPECT_EQ(
      changes_json(c),
      R"({"base":{"rev":"HEAD","commit":null,"summary":null},"files":[)"
      R"({"path":"loose/a.txt","status":"untracked","oldPath":null,"added":1,"deleted":0,"binary":false,"hunks":[[1,1,0,0]],"id":"78981922613b2afb6025042ff6bd878ac1994e85"},)"
      R"({"path":"staged.txt","status":"added","oldPath":null,"added":1,"deleted":0,"binary":false,"hunks":[[1,1,0,0]],"id":"b4785957bc986dc39c629de9fac9df46972c00fc"}],)"
      R"("truncated":false})");
}

TEST(GitChanges, ASubfolderSeesOnlyItsOwnChangesWithItsOwnPaths) {
  TempDir dir;
  GitRepo g(dir.path());
  build_mixed(g);
  g.put("sub/deeper/new.txt", "n\n");
  const Changes c = must(git_changes(dir / "sub", std::nullopt));
  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"deeper/new.txt", "inner.txt"}));
  // The path is relative to the opened folder too: "inner.txt" is looked up as "sub/inner.txt" in
  // the base's tree, and the answer is the committed text, not the edited one.
  auto old = git_old_text(dir / "sub", std::nullopt, "inner.txt");
  ASSERT_TRUE(old && *old);
  EXPECT_EQ(**old, "inner\n");
}

TEST(GitChanges, SkipsWhatTheListingSkipsButNotTheReviewFolder) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("a.txt", "a\n");
  g.commit("one");
  for (const char* path : {"node_modules/p/index.js", "src/build/out.js", ".cache/x", "logs/a.log",
                           ".glimra/review/review.json", "src/app.js"}) {
    g.put(path, "x\n");
  }
  // Hides logs/a.log, while the .gitignore is itself a new untracked file and so appears in the
  // result.
  g.put(".gitignore", "logs/\n");
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back(f.path);
  // node_modules, build and .cache drop out although no ignore rule names them. The file under
  // .glimra stays, even though that folder also begins with a dot.
  EXPECT_EQ(paths, (std::vector<std::string>{".gitignore", ".glimra/review/review.json", "src/app.js"}));
}

// Keeps the order of c.files, so comparing with a literal list checks the sorting as well as the
// paths and statuses.
std::vector<std::string> paths_of(const Changes& c) {
  std::vector<std::string> out;
  for (const auto& f : c.files) out.push_back(f.path + " " + f.status);
  return out;
}

// Our listing's paths, and the untracked paths git itself lists, to compare.
std::set<std::string> path_set(const Changes& c) {
  std::set<std::string> out;
  for (const auto& f : c.files) out.insert(f.path);
  return out;
}

std::set<std::string> untracked_by_git(const std::string& dir) {
  std::set<std::string> out;
  std::istringstream others(test_support::git_output(dir, "ls-files --others --exclude-standard"));
  for (std::string line; std::getline(others, line);) out.insert(line);
  return out;
}

// A folder the rules exclude stays hidden even where a rule inside it
// re-includes a file (git cannot re-include below an excluded folder);
// excluding a folder's contents instead lets the negation through. A
// tracked file under an excluded folder is still compared.
TEST(GitChanges, IgnoreRulesHideWhatGitHides) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("out/tracked.txt", "t\n");
  g.commit("one");
  g.put(".gitignore",
        "out/\n!out/keep.txt\ngen/*\n!gen/keep.txt\n*.tmp\n!important.tmp\n!node_modules/keep.txt\n");
  g.put("out/tracked.txt", "t2\n");
  for (const char* path : {"out/a.js", "out/keep.txt", "gen/a.js", "gen/keep.txt", "x.tmp", "important.tmp",
                           "deep/y.tmp", "deep/important.tmp", "node_modules/keep.txt"}) {
    g.put(path, "x\n");
  }
  // This file would re-include everything beside it, but it lies under the excluded out/, so
  // neither it nor back.txt may show up.
  g.put("out/sub/.gitignore", "!*\n");
  g.put("out/sub/back.txt", "x\n");
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  EXPECT_EQ(paths_of(c), (std::vector<std::string>{".gitignore untracked", "deep/important.tmp untracked",
                                                   "gen/keep.txt untracked", "important.tmp untracked",
                                                   "out/tracked.txt modified"}));
  if (!test_support::have_git_binary()) return;
  // git agrees, but for node_modules, which only the listing skips.
  const std::set<std::string> ours = path_set(c);
  std::set<std::string> git = untracked_by_git(dir.path());
  // git's list holds untracked files only, while ours also has the modified tracked file, so that
  // one is added before comparing.
  git.insert("out/tracked.txt");
  git.erase("node_modules/keep.txt");
  EXPECT_EQ(ours, git);
}

// Stat data that no longer match the index (a touched file, a file
// rewritten with the same bytes, a whole copied repository) are not
// changes: the content decides.
TEST(GitChanges, StatChangesWithoutContentChangesAreNotListed) {
  TempDir dir;
  GitRepo g(dir / "repo");
  g.put_and_stage("touched.txt", "same\n");
  g.put_and_stage("rewritten.txt", "same bytes\n");
  g.put_and_stage("edited.txt", "old\n");
  g.commit("one");
  // Only the time moves, by an hour; the bytes stay the same.
  fs::last_write_time(g / "touched.txt", fs::last_write_time(g / "touched.txt") + std::chrono::hours(1));
  // Writing under another name and renaming over the original gives the path a new inode with the
  // same content.
  g.put("rewritten.tmp", "same bytes\n");
  fs::rename(g / "rewritten.tmp", g / "rewritten.txt");
  // "old\n" and "new\n" have the same length, so the size alone can't reveal this edit.
  g.put("edited.txt", "new\n");
  const std::vector<std::string> want = {"edited.txt modified"};
  EXPECT_EQ(paths_of(must(git_changes(g.path(), std::nullopt))), want);
  // The copied files get new inodes and times while the copied index still describes the
  // originals, so its stat data is stale for the whole tree.
  fs::copy(g.path(), dir / "copy", fs::copy_options::recursive);
  EXPECT_EQ(paths_of(must(git_changes(dir / "copy", std::nullopt))), want);
}

// Links are compared as links, never followed; a repository nested in an
// untracked folder is one entry, as git shows it, not its files.
TEST(GitChanges, SymlinksAndNestedRepositories) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("lib/a.txt", "a\n");
  g.commit("one");
  // Following this link would list lib/a.txt a second time under to-lib, and the dangling one has
  // no target to read.
  fs::create_symlink("lib", g / "to-lib");
  fs::create_symlink("missing", g / "dangling");
  GitRepo inner(dir / "vendored");
  inner.put("inner.txt", "i\n");
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  EXPECT_EQ(paths_of(c),
            (std::vector<std::string>{"dangling untracked", "to-lib untracked", "vendored/ untracked"}));
  if (!test_support::have_git_binary()) return;
  const std::set<std::string> ours = path_set(c);
  std::set<std::string> git = untracked_by_git(dir.path());
  EXPECT_EQ(ours, git);
}

TEST(GitChanges, LargeAndNonUtf8FilesAreBinary) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("keep.txt", "k\n");
  g.commit("one");
  // One byte more than 4 MiB (4 × 1024 × 1024 = 4,194,304), the smallest size over the limit.
  g.put("big.txt", std::string(4'194'305, 'a'));
  // In UTF-8 the byte 0xE9 must be followed by continuation bytes; here a newline follows, so the
  // text is invalid.
  g.put("latin1.txt", "caf\xe9\n");
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  for (const char* path : {"big.txt", "latin1.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(file(c, path).binary);
    EXPECT_TRUE(file(c, path).hunks.empty());
    EXPECT_EQ(file(c, path).added, 0u);
  }
}

TEST(GitChanges, CutsAtTheCapInPathOrder) {
  TempDir dir;
  GitRepo g(dir.path());
  for (std::size_t i = 0; i < kMaxChangedFiles + 3; ++i) {
    char name[32];
    // Zero padding makes byte order equal to number order, so the first 5000 of the 5003 files are
    // 00000 to 04999.
    std::snprintf(name, sizeof name, "f/%05zu.txt", i);
    g.put(name, "x\n");
  }
  const Changes c = must(git_changes(dir.path(), std::nullopt));
  EXPECT_TRUE(c.truncated);
  ASSERT_EQ(c.files.size(), kMaxChangedFiles);
  EXPECT_EQ(c.files.front().path, "f/00000.txt");
  EXPECT_EQ(c.files.back().path, "f/04999.txt");
}

TEST(GitChanges, BasesByNameAndTheirErrors) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("a.txt", "one\n");
  const std::string first = g.commit("one");
  g.branch("main", first);
  g.put_and_stage("a.txt", "two\n");
  const std::string second = g.commit("two");
  g.set_ref("refs/tags/v1", first);
  g.branch("feature", second);
  g.head_on("feature");
  g.put_and_stage("b.txt", "b\n");
  g.commit("three");

  // An empty commit means the id is not compared, as for the third commit, whose id isn't kept.
  struct Case {
    std::optional<std::string> base;
    std::string rev, commit, summary;
  };
  // first has main and v1 on it, second is one step before HEAD, and the tip is "three" on
  // feature. feature and main meet at first, hence the merge-base row.
  for (const Case& k : std::vector<Case>{{std::nullopt, "HEAD", "", "three"},
                                         {"HEAD~1", "HEAD~1", second, "two"},
                                         {"v1", "v1", first, "one"},
                                         {"main", "main", first, "one"},
                                         {first.substr(0, 8), first.substr(0, 8), first, "one"},
                                         {"merge-base", "merge-base", first, "one"}}) {
    SCOPED_TRACE(k.rev);
    const Changes c = must(git_changes(dir.path(), k.base));
    EXPECT_EQ(c.base.rev, k.rev);
    if (!k.commit.empty()) {
      EXPECT_EQ(c.base.commit, k.commit);
    }
    EXPECT_EQ(c.base.summary, k.summary);
  }
  // HEAD~9 goes back further than the three commits, and HEAD:a.txt names a file's content, not a
  // commit. An empty string is an unknown revision, unlike an absent base, which means HEAD.
  for (const char* bad : {"nope", "HEAD~9", "", "HEAD:a.txt"}) {
    auto r = git_changes(dir.path(), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("unknown revision: ") + bad);
  }
  // HEAD now names the commit directly instead of a branch, and the default base must still
  // resolve to it.
  g.detach();
  EXPECT_EQ(must(git_changes(dir.path(), std::nullopt)).base.summary, "three");
}

TEST(GitChanges, MergeBaseNeedsADefaultBranch) {
  TempDir dir;
  GitRepo g(dir.path());
  // Set before the first commit, so that neither main nor master exists and the lookup has nothing
  // to fall back on.
  g.head_on("trunk");
  g.put_and_stage("a.txt", "one\n");
  const std::string first = g.commit("one");
  auto r = git_changes(dir.path(), "merge-base");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no default branch to take the merge base with (origin/HEAD, main or master)");
  // origin/HEAD wins over a local main.
  g.set_ref("refs/remotes/origin/trunk", first);
  ASSERT_EQ(git_reference_symbolic_create(nullptr, g.get(), "refs/remotes/origin/HEAD",
                                          "refs/remotes/origin/trunk", 1, nullptr),
            0);
  // origin/HEAD leads to origin/trunk, which is at the same commit as HEAD, so the merge base is
  // that commit itself.
  EXPECT_EQ(must(git_changes(dir.path(), "merge-base")).base.commit, first);
}

TEST(GitChanges, AWorktreeWhoseDotGitIsAFile) {
  TempDir dir;
  GitRepo g(dir / "main");
  g.put_and_stage("a.txt", "one\n");
  g.commit("one");
  git_worktree* w = nullptr;
  ASSERT_EQ(git_worktree_add(&w, g.get(), "wt", (dir / "wt").c_str(), nullptr), 0) << last_error();
  // Frees only the in-memory handle; the worktree on disk stays for the rest of the test.
  git_worktree_free(w);
  ASSERT_TRUE(fs::is_regular_file(dir / "wt/.git"));
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // git_changes reads them.
  std::ofstream(dir / "wt/a.txt") << "two\n";
  const Changes c = must(git_changes(dir / "wt", std::nullopt));
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].path, "a.txt");
  EXPECT_EQ(c.files[0].status, "modified");
}

TEST(GitChanges, ACorruptRepositoryFailsReadably) {
  TempDir dir;
  GitRepo g(dir.path());
  g.put_and_stage("a.txt", "one\n");
  g.commit("one");
  // Replaces the index with bytes that lack its signature, so reading it fails at the header.
  std::ofstream(g / ".git/index", std::ios::trunc) << std::string(64, 'x');
  auto r = git_changes(dir.path(), std::nullopt);
  ASSERT_FALSE(r);
  // The text is libgit2's own, passed through last_error, which strips trailing full stops and
  // newlines.
  EXPECT_EQ(r.error(), "invalid data in index - incorrect header signature");
}

}  // namespace
}  // namespace glimra::git
