/*
 * Runs the project-file commands against real files and compares answers, exact error texts and
 * what is left on disk. A test usually fills a temporary folder through put(), calls one command,
 * then looks again with slurp, names_in or mode_of. Tables of cases feed the parameterised tests,
 * which share one body per rule. Path joining and the folder choice need no files. Some tests
 * change state of the whole process, such as the umask or the file size limit, and put it back
 * before they end.
 */
#include "commands/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/case_name.h"
#include "testing/figures.h"
#include "testing/temp_dir.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

using test_support::mode_of;
using test_support::slurp;
using test_support::TempDir;

// Creates the folders on the way and replaces an existing file. It returns void because
// ASSERT_TRUE needs that, and a failure there leaves only this helper: the calling test runs on,
// already marked as failed.
void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Keeps the order of the listing, because the order is part of what the tests compare.
std::vector<std::string> paths_of(const std::vector<TreeEntry>& tree) {
  std::vector<std::string> paths;
  for (const auto& entry : tree) paths.push_back(entry.path);
  return paths;
}

// Names directly in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  // The iterator gives no fixed order, hence the sort. Hidden names are included, so a temporary
  // file left behind would show up in the comparison.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- join_under_root

class JoinUnderRootUnsafe : public ::testing::TestWithParam<std::string> {};

// The message must hold the whole parameter, not only the part that caused the refusal.
TEST_P(JoinUnderRootUnsafe, IsRefusedNamingTheWholePath) {
  const auto joined = join_under_root("/proj", GetParam());
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error(), "unsafe path component in " + GetParam());
}

// The cases cover a ".." at the start, middle and end and between backslashes or doubled slashes,
// then rooted paths, drive prefixes in either case, and share and device paths. The last two kinds
// are caught by their leading separator.
INSTANTIATE_TEST_SUITE_P(Files, JoinUnderRootUnsafe,
                         ::testing::Values("..", "../a", "a/..", "a/../b", "a\\..\\b", "a//..//b", "/",
                                           "/etc/passwd", "\\x", "C:", "C:\\x", "C:/x", "c:x",
                                           "//server/share", "\\\\server\\share", "\\\\?\\x",
                                           "\\\\.\\pipe\\x"),
                         ::glimra::testing::CaseName{});

struct JoinCase {
  std::string root;
  std::string rel;
  std::string expected;
};

class JoinUnderRootAccepted : public ::testing::TestWithParam<JoinCase> {};

// Nothing is normalised: "a//b" and "a/./b" must come back exactly as given behind the root.
TEST_P(JoinUnderRootAccepted, AppendsThePathUnchanged) {
  const JoinCase& c = GetParam();
  const auto joined = join_under_root(c.root, c.rel);
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(*joined, c.expected);
}

// Near misses of the refusals: three dots, dots inside a name, a digit before the colon, and a
// drive-like part that is not first. The last two cases are about the root: one ending in a slash
// gets no second, and an empty one gets none at all.
INSTANTIATE_TEST_SUITE_P(
    Files, JoinUnderRootAccepted,
    ::testing::Values(JoinCase{"/proj", "./a", "/proj/./a"}, JoinCase{"/proj", "a/./b", "/proj/a/./b"},
                      JoinCase{"/proj", "a\\b", "/proj/a\\b"}, JoinCase{"/proj", "a//b", "/proj/a//b"},
                      JoinCase{"/proj", "...", "/proj/..."}, JoinCase{"/proj", "a..b/..c", "/proj/a..b/..c"},
                      JoinCase{"/proj", "1:x", "/proj/1:x"}, JoinCase{"/proj", "a/C:x", "/proj/a/C:x"},
                      JoinCase{"/proj/", "a", "/proj/a"}, JoinCase{"", "a/b", "a/b"}),
    ::glimra::testing::CaseNameBy(&JoinCase::rel));

// ---------------------------------------------------------------------- read_tree

class ReadTree : public ::testing::Test {
 protected:
  TempDir tmp;
};

// The root gives a, b and z.txt and leaves a and b on the stack. b is taken first and puts b/c on
// top of a, so b/c/x.txt is listed before a/a1.txt.
TEST_F(ReadTree, ListsEachDirectorySortedThenExpandsTheLastPushedFirst) {
  put(tmp / "a/a1.txt", "");
  put(tmp / "b/b2.txt", "");
  put(tmp / "b/c/x.txt", "");
  put(tmp / "z.txt", "");
  const std::vector<std::string> all = {"a", "b", "z.txt", "b/b2.txt", "b/c", "b/c/x.txt", "a/a1.txt"};

  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(paths_of(*tree), all);
  // Entry 0 is a folder and entry 5 a file, so both forms of each JSON text are compared.
  EXPECT_EQ(tree_json({(*tree)[0], (*tree)[5]}),
            R"([{"path":"a","name":"a","dir":"","isFile":false},)"
            R"({"path":"b/c/x.txt","name":"x.txt","dir":"b/c","isFile":true}])");
  EXPECT_EQ(tree_paths_json({(*tree)[0], (*tree)[5]}), R"(["a/","b/c/x.txt"])");
  EXPECT_EQ(tree_paths_json({}), "[]");

  // The cut falls after b/c, which is therefore listed without its contents; the five entries are
  // the same as in the full walk.
  const auto cut = read_tree(tmp.path(), 5);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(paths_of(*cut), std::vector<std::string>(all.begin(), all.begin() + 5));
}

// The bytes rise from "." (0x2E) through "1", the capitals, "_" (0x5F) and the small letters to
// 0xC3. Compared as signed characters, the last name would come first.
TEST_F(ReadTree, SortsNamesByTheirBytes) {
  for (const char* name : {"b", "a", "B", "_x", "1", ".dot", "\xC3\xA9", "A"}) put(tmp / name, "");
  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(paths_of(*tree), (std::vector<std::string>{".dot", "1", "A", "B", "_x", "a", "b", "\xC3\xA9"}));
}

// A limit of 0 is a limit, unlike std::nullopt, which asks for the default of 8000.
TEST_F(ReadTree, ZeroLimitAnswersAnEmptyArray) {
  put(tmp / "a.txt", "");
  const auto tree = read_tree(tmp.path(), 0);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree_json(*tree), "[]");
}

TEST_F(ReadTree, EmptyRootDirectoryAnswersAnEmptyArray) {
  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree_json(*tree), "[]");
}

TEST_F(ReadTree, DefaultLimitIs8000) {
  // One file more than the default limit, so exactly one entry must be missing.
  for (int i = 0; i < 8001; ++i) {
    const std::string path = tmp / ("f" + std::to_string(i));
    // The files can stay empty because only their names are counted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree->size(), 8000u);
  // The higher limit shows that the last entry was held back by the default and not lost in some
  // other way.
  EXPECT_EQ(read_tree(tmp.path(), 9000)->size(), 8001u);
}

// Each folder here holds a file, so entering one by mistake would add an inside.txt to the listing
// even if the folder's own name were left out.
TEST_F(ReadTree, SkipsIgnoredHiddenAndLinkedEntriesButNotFiles) {
  for (const char* dir : {"node_modules", ".git", ".idea", ".vscode", "vendor", "dist", "build",
                          "__pycache__", ".pytest_cache", ".mypy_cache", "target", "coverage",
                          ".glimra-review", "twig-cache", ".venv", "venv", "env", ".hidden"}) {
    put(tmp / dir + "/inside.txt", "");
  }
  // .glimra is the exception among the hidden folders: it is listed and entered.
  put(tmp / ".glimra/review/live.jsonl", "");
  // The skipped names are matched by case, so "Build" is listed although "build" is not.
  put(tmp / "Build/out.txt", "");
  // A file may bear a skipped folder's name and is still listed, as are hidden files such as .env.
  put(tmp / "src/env", "");
  put(tmp / "src/node_modules", "");
  put(tmp / ".env", "");
  put(tmp / "outside/secret.txt", "");
  // Links to a file, to a folder and to nothing are all left out, while the file and folder they
  // point at appear under their own paths.
  fs::create_symlink(tmp / "src/env", tmp / "file-link");
  fs::create_symlink(tmp / "outside", tmp / "dir-link");
  fs::create_symlink(tmp / "missing", tmp / "dangling-link");

  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  // src was pushed last and is expanded first; .glimra was pushed first, so its contents come at
  // the end.
  EXPECT_EQ(paths_of(*tree),
            (std::vector<std::string>{".env", ".glimra", "Build", "outside", "src", "src/env",
                                      "src/node_modules", "outside/secret.txt", "Build/out.txt",
                                      ".glimra/review", ".glimra/review/live.jsonl"}));
}

// The root is the one place where a link is followed. Paths start below it, so neither the link's
// name nor its target's appears in them.
TEST_F(ReadTree, ListsARootThatIsALinkToADirectory) {
  put(tmp / "real/a.txt", "");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  const auto tree = read_tree(tmp / "link", std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree_json(*tree), R"([{"path":"a.txt","name":"a.txt","dir":"","isFile":true}])");
}

// The slash must not bring an empty part or a second slash into the listed paths.
TEST_F(ReadTree, AcceptsARootWithATrailingSlash) {
  put(tmp / "d/a.txt", "");
  const auto tree = read_tree(tmp.path() + "/", std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(paths_of(*tree), (std::vector<std::string>{"d", "d/a.txt"}));
}

// The file inside the misnamed folder is found only if the walk goes down by the bytes on disk;
// the repaired name exists nowhere.
TEST_F(ReadTree, ReplacesInvalidUtf8InNames) {
  put(tmp /
          "bad\xFF"
          "dir/in\xC3"
          ".txt",
      "");
  const auto tree = read_tree(tmp.path(), std::nullopt);
  ASSERT_TRUE(tree.ok()) << tree.error();
  // EF BF BD is U+FFFD, which takes the place of the bad byte. The literals are split after it
  // because a hex escape would take the "d" of "dir" as one more digit.
  EXPECT_EQ(tree_json(*tree),
            "[{\"path\":\"bad\xEF\xBF\xBD"
            "dir\",\"name\":\"bad\xEF\xBF\xBD"
            "dir\",\"dir\":\"\",\"isFile\":false},"
            "{\"path\":\"bad\xEF\xBF\xBD"
            "dir/in\xEF\xBF\xBD.txt\",\"name\":\"in\xEF\xBF\xBD.txt\","
            "\"dir\":\"bad\xEF\xBF\xBD"
            "dir\",\"isFile\":true}]");
}

TEST_F(ReadTree, ListsAFolderUnderTheRootWithPathsFromTheRoot) {
  put(tmp / "a/a1.txt", "");
  put(tmp / "b/b2.txt", "");
  put(tmp / "b/c/x.txt", "");
  put(tmp / "b/c/y.txt", "");
  put(tmp / "b/node_modules/m.js", "");
  // A listing cut after three entries leaves b/c unfinished; listing b
  // itself reaches the rest, every path still relative to the root.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), 3)), (std::vector<std::string>{"a", "b", "b/b2.txt"}));
  // Four spellings of one folder. Each must give "b/..." paths, with no "." or doubled slash left
  // over from the argument.
  for (const char* under : {"b", "b/", "./b", "b/."}) {
    const auto tree = read_tree(tmp.path(), std::nullopt, under);
    ASSERT_TRUE(tree.ok()) << under << ": " << tree.error();
    EXPECT_EQ(paths_of(*tree), (std::vector<std::string>{"b/b2.txt", "b/c", "b/c/x.txt", "b/c/y.txt"}))
        << under;
  }
  // The limit counts from the folder walked, so nothing above b/c uses it up.
  EXPECT_EQ(tree_json(*read_tree(tmp.path(), 1, "b/c")),
            R"([{"path":"b/c/x.txt","name":"x.txt","dir":"b/c","isFile":true}])");
  // An empty folder name walks the whole root: a, b, a/a1.txt, b/b2.txt, b/c and the two files in
  // b/c make seven, with node_modules left out.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), std::nullopt, "")).size(), 7u);
}

TEST_F(ReadTree, ListsWhatFollowsAFolderFilledToTheLimit) {
  put(tmp / "a.txt", "");
  put(tmp / "node_modules/m.js", "");
  put(tmp / "b/in.txt", "");
  put(tmp / "c.txt", "");
  put(tmp / "d.txt", "");
  put(tmp / "sub/b/x.txt", "");
  put(tmp / "sub/b/y.txt", "");
  put(tmp / "sub/b/z.txt", "");
  // The first two top-level names fill a limit of 2; after "b" come the rest,
  // then the folders among them and what the walk finds below.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), 2)), (std::vector<std::string>{"a.txt", "b"}));
  // node_modules comes after "b" in byte order and is still skipped. sub/b is listed because names
  // below the first folder are not held against `after`.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), std::nullopt, "", "b")),
            (std::vector<std::string>{"c.txt", "d.txt", "sub", "sub/b", "sub/b/x.txt", "sub/b/y.txt", "sub/b/z.txt"}));
  // Only the walk's own folder starts after the name, not the folders below it.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), std::nullopt, "sub/b", "x.txt")),
            (std::vector<std::string>{"sub/b/y.txt", "sub/b/z.txt"}));
  // "a" is no entry of sub. The name is only a place in the byte order, so a listing can go on
  // even from a name that is gone.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), std::nullopt, "sub", "a")),
            (std::vector<std::string>{"sub/b", "sub/b/x.txt", "sub/b/y.txt", "sub/b/z.txt"}));
  // Past the last name the listing is empty, and that is not an error.
  EXPECT_EQ(paths_of(*read_tree(tmp.path(), std::nullopt, "", "zzz")), std::vector<std::string>{});
}

// The first two are refused by their text alone. The other two pass that check and fail on disk,
// once for a file and once for a missing name, with the joined path in the error.
TEST_F(ReadTree, RefusesAFolderOutsideTheRootOrMissing) {
  put(tmp / "a/a1.txt", "");
  put(tmp / "f.txt", "");
  EXPECT_EQ(read_tree(tmp.path(), std::nullopt, "../x").error(), "unsafe path component in ../x");
  EXPECT_EQ(read_tree(tmp.path(), std::nullopt, "/etc").error(), "unsafe path component in /etc");
  EXPECT_EQ(read_tree(tmp.path(), std::nullopt, "f.txt").error(), tmp / "f.txt" + " is not a directory");
  EXPECT_EQ(read_tree(tmp.path(), std::nullopt, "gone").error(), tmp / "gone" + " is not a directory");
}

// stat follows the link and sees a folder, so the call succeeds; the listing itself then stays
// empty, because only the root may be reached through a link.
TEST_F(ReadTree, DoesNotFollowALinkedFolderBelowTheRoot) {
  put(tmp / "outside/secret.txt", "");
  fs::create_directory_symlink(tmp / "outside", tmp / "link");
  const auto tree = read_tree(tmp.path(), std::nullopt, "link");
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(tree_json(*tree), "[]");
}

class ReadTreeBadRoot : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir tmp;
};

TEST_P(ReadTreeBadRoot, FailsNamingTheRoot) {
  put(tmp / "file.txt", "");
  // The empty root is passed as it is. Joined to the temporary folder it would no longer be empty.
  const std::string root = GetParam().empty() ? "" : tmp / GetParam();
  const auto tree = read_tree(root, std::nullopt);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error(), root + " is not a directory");
}

INSTANTIATE_TEST_SUITE_P(Files, ReadTreeBadRoot, ::testing::Values("file.txt", "missing", ""),
                         ::glimra::testing::CaseName{});

// ---------------------------------------------------------------------- read_file

class ReadFile : public ::testing::Test {
 protected:
  TempDir tmp;
};

struct ContentCase {
  std::string bytes;
  bool ok;  // answered with the bytes unchanged, else "not a UTF-8 text file"
};

class ReadFileContent : public ::testing::TestWithParam<ContentCase> {
 protected:
  TempDir tmp;
};

// Unchanged means byte for byte: the byte order mark and mixed line ends stay.
TEST_P(ReadFileContent, AnswersValidUtf8Unchanged) {
  put(tmp / "f.txt", GetParam().bytes);
  const auto text = read_file(tmp.path(), "f.txt");
  if (GetParam().ok) {
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, GetParam().bytes);
  } else {
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "not a UTF-8 text file");
  }
}

// The single NUL is built by count because a literal would end at it. The refused ones are a byte
// UTF-8 never uses, an overlong form of "/", the surrogate U+D800, and a three-byte character with
// its last byte missing.
INSTANTIATE_TEST_SUITE_P(Files, ReadFileContent,
                         ::testing::Values(ContentCase{"", true}, ContentCase{"\xEF\xBB\xBFhi\n", true},
                                           ContentCase{"a\r\nb\rc\n", true},
                                           ContentCase{"\xE2\x82\xAC 5", true},
                                           ContentCase{std::string(1, '\0'), true},
                                           ContentCase{"\xFF", false}, ContentCase{"ok\xC0\xAF", false},
                                           ContentCase{"\xED\xA0\x80", false},
                                           ContentCase{"cut \xE2\x82", false}),
                         ::glimra::testing::CaseNameBy(&ContentCase::bytes));

// The limit is inclusive: 4,194,304 bytes are answered and 4,194,305 are refused.
TEST_F(ReadFile, ReadsUpTo4MiBAndRefusesOneByteMore) {
  const std::string limit(4'194'304, 'x');
  put(tmp / "limit.txt", limit);
  put(tmp / "over.txt", limit + "x");

  const auto text = read_file(tmp.path(), "limit.txt");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->size(), 4'194'304u);

  const auto over = read_file(tmp.path(), "over.txt");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "file too large to view (>4 MB)");
}

// The link is absolute but its target lies in the same root, which is what counts. The leading
// "./" must not matter either.
TEST_F(ReadFile, FollowsALinkToAFile) {
  put(tmp / "real.txt", "hello");
  fs::create_symlink(tmp / "real.txt", tmp / "link.txt");
  const auto text = read_file(tmp.path(), "./link.txt");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "hello");
}

// Opening a FIFO for reading normally waits until someone opens it for writing, so the call runs
// on another thread with a time limit.
TEST_F(ReadFile, RefusesAFifoWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] { return read_file(tmp.path(), "pipe"); });
  if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Release a reader stuck in open() so the test ends instead of hanging.
    const int fd = ::open((tmp / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "read_file blocked on a FIFO";
  }
  // Comes after the release above, since get() waits for the thread to finish.
  const auto text = pending.get();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "not a regular file");
}

// Links are followed as long as they lead to something within the project
// (the root itself may be reached through one).
TEST_F(ReadFile, FollowsLinksOnlyToWhatLiesWithinTheRoot) {
  // A second temporary folder, so that its files do not lie beneath the root under test.
  TempDir outside;
  put(outside / "outside-secret", "secret");
  put(tmp / "project/src/app.py", "x = 1\n");
  const std::string root = tmp / "project";
  fs::create_directory_symlink(outside.path(), tmp / "project/docs");
  fs::create_symlink(outside / "outside-secret", tmp / "project/secret-link");
  // Reading this device would never end, so the refusal has to come before any read.
  fs::create_symlink("/dev/zero", tmp / "project/zero");
  // A relative link is resolved from the folder it stands in, so this one leads to project/src.
  fs::create_directory_symlink("src", tmp / "project/alias");
  fs::create_symlink(tmp / "project/src/app.py", tmp / "project/absolute-inside");
  fs::create_directory_symlink(tmp / "project", tmp / "root-link");

  // "docs" is a folder as well as a link outside. It must get the link refusal, which shows that
  // the place is checked before the type. The last path already fails on its "..", before any link
  // is looked at.
  for (const char* rel :
       {"docs/outside-secret", "secret-link", "zero", "docs", "alias/../docs/outside-secret"}) {
    const auto text = read_file(root, rel);
    ASSERT_FALSE(text.ok()) << rel;
    const std::string expected =
        std::string(rel).find("..") != std::string::npos
            ? "unsafe path component in " + std::string(rel)
            : "refusing to read outside the project through a symbolic link: " + std::string(rel);
    EXPECT_EQ(text.error(), expected);
  }
  // An alias, an absolute link back inside and a root reached through a link all work, because the
  // real paths of file and root are compared, not the spelled ones.
  for (const auto& [r, rel] : {std::pair{root, "alias/app.py"}, std::pair{root, "absolute-inside"},
                               std::pair{std::string(tmp / "root-link"), "src/app.py"}}) {
    const auto text = read_file(r, rel);
    ASSERT_TRUE(text.ok()) << rel << ": " << text.error();
    EXPECT_EQ(*text, "x = 1\n");
  }
}

struct ReadErrorCase {
  std::string rel;
  std::string error;
};

class ReadFileError : public ::testing::TestWithParam<ReadErrorCase> {
 protected:
  TempDir tmp;
};

TEST_P(ReadFileError, FailsWithTheSystemText) {
  put(tmp / "dir/file.txt", "");
  const auto text = read_file(tmp.path(), GetParam().rel);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), GetParam().error);
}

// The length 16 is given because the literal would otherwise end at its NUL: 12 characters, the
// NUL and ".md". The last two cases fail on the path's text, so their error carries no system
// number.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadFileError,
    ::testing::Values(ReadErrorCase{"missing.txt", "No such file or directory (os error 2)"},
                      ReadErrorCase{"dir", "Is a directory (os error 21)"},
                      ReadErrorCase{"dir/file.txt/x", "Not a directory (os error 20)"},
                      ReadErrorCase{std::string("dir/file.txt\0.md", 16), "Invalid argument (os error 22)"},
                      ReadErrorCase{"../etc/passwd", "unsafe path component in ../etc/passwd"},
                      ReadErrorCase{"/etc/passwd", "unsafe path component in /etc/passwd"}),
    ::glimra::testing::CaseNameBy(&ReadErrorCase::rel));

// Reading takes an empty root as the working directory, while the writing commands refuse it. The
// process id keeps the name from matching a file that happens to be there.
TEST_F(ReadFile, EmptyRootResolvesAgainstTheWorkingDirectory) {
  const std::string rel = "glimra-no-such-file-" + std::to_string(::getpid()) + ".txt";
  const auto text = read_file("", rel);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "No such file or directory (os error 2)");
}

// --------------------------------------------------------------------- write_file

class WriteFile : public ::testing::Test {
 protected:
  TempDir tmp;
};

class WriteFileAccepted : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir tmp;
};

// The text has a carriage return and a two-byte character, so any translation of line ends or
// encoding would show.
TEST_P(WriteFileAccepted, WritesThePlanCreatingItsDirectory) {
  const auto written = write_file(tmp.path(), GetParam(), "# Plan\r\n\xC3\xA9\n");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(slurp(tmp / GetParam()), "# Plan\r\n\xC3\xA9\n");
}

// The ending counts in any case, and a name made of nothing else will do. Missing folders are
// created on the way, three of them in the longest path. On POSIX the backslash is part of a
// single file name.
INSTANTIATE_TEST_SUITE_P(Files, WriteFileAccepted,
                         ::testing::Values("plan.md", "PLAN.MD", "notes.Md", ".md", "./plans/new/deep/x.md",
                                           "a\\b.md"),
                         ::glimra::testing::CaseName{});

class WriteFileRefused : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir tmp;
};

// The folder must still be empty afterwards: a refused name leaves neither a file nor a folder
// behind.
TEST_P(WriteFileRefused, OnlyMarkdownMayBeWritten) {
  const auto written = write_file(tmp.path(), GetParam(), "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "only .md (plan) files may be written");
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// ".md" must be the very end, with its dot: a further ending, a longer one and a bare "md" are all
// refused.
INSTANTIATE_TEST_SUITE_P(Files, WriteFileRefused,
                         ::testing::Values("plan.txt", "plan.md.txt", "plan.mdx", "md", "plan", ""),
                         ::glimra::testing::CaseName{});

// The first call breaks two rules at once, and its error shows which check runs first. The later
// calls mend one rule at a time to reach the next check.
TEST_F(WriteFile, ChecksTheExtensionBeforeTheRootAndTheRootBeforeThePath) {
  auto written = write_file("", "plan.txt", "x");
  EXPECT_EQ(written.error(), "only .md (plan) files may be written");
  written = write_file("", "plan.md", "x");
  EXPECT_EQ(written.error(), "no project root open");
  written = write_file(tmp.path(), "../plan.md", "x");
  EXPECT_EQ(written.error(), "unsafe path component in ../plan.md");
  written = write_file(tmp.path(), "C:\\plan.md", "x");
  EXPECT_EQ(written.error(), "unsafe path component in C:\\plan.md");
}

// All 8 bytes end in ".md" and pass the extension check, but a system call would stop at the NUL
// and create "evil". The empty folder afterwards shows that it did not.
TEST_F(WriteFile, RefusesAPathCutShortByANul) {
  const auto written = write_file(tmp.path(), std::string("evil\0.md", 8), "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Invalid argument (os error 22)");
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// The first text is the longer one, so writing over it in place without cutting would leave its
// tail behind "second".
TEST_F(WriteFile, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write_file(tmp.path(), "plan.md", "first, and longer").ok());
  ASSERT_TRUE(write_file(tmp.path(), "plan.md", "second").ok());
  EXPECT_EQ(slurp(tmp / "plan.md"), "second");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"plan.md"});
}

// 0640 differs from the 0644 that a new file gets under the common umask, so the bits must come
// from the old file.
TEST_F(WriteFile, KeepsThePermissionBitsOfTheFileItReplaces) {
  put(tmp / "plan.md", "old");
  ASSERT_EQ(::chmod((tmp / "plan.md").c_str(), 0640), 0);
  ASSERT_TRUE(write_file(tmp.path(), "plan.md", "new").ok());
  EXPECT_EQ(mode_of(tmp / "plan.md"), 0640u);
}

TEST_F(WriteFile, GivesANewFileTheUsualModeLessTheUmask) {
  // The umask belongs to the whole process. It is set so that the result can be foretold, 0666
  // less 022 being 0644, and restored before the checks.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file(tmp.path(), "plan.md", "new").ok());
  ::umask(mask);
  EXPECT_EQ(mode_of(tmp / "plan.md"), 0644u);
}

// Only the last name in the path may be a link, and it is replaced by a real file. A link on the
// way to it is refused, as the WriteThroughLink cases show.
TEST_F(WriteFile, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir outside;
  put(outside / "target.md", "outside");
  fs::create_symlink(outside / "target.md", tmp / "plan.md");
  ASSERT_TRUE(write_file(tmp.path(), "plan.md", "inside").ok());
  EXPECT_EQ(slurp(outside / "target.md"), "outside");
  EXPECT_FALSE(fs::is_symlink(tmp / "plan.md"));
  EXPECT_EQ(slurp(tmp / "plan.md"), "inside");
}

// A link anywhere beneath the root stops every writing command before it
// touches what the link points at, and the error names the link.
struct LinkedWriteCase {
  std::string name;
  std::string link;                                           // made a link to a folder outside the root
  std::string reason;                                         // expected error
  std::function<std::string(const std::string& root)> write;  // the command's error, or ""
};

// Bring both result types down to one string, so that the cases can share one function type.
// Success gives "", which never equals an expected refusal.
std::string error_of(const Result<Unit>& r) { return r.ok() ? "" : r.error(); }
std::string error_of(const Result<nlohmann::ordered_json>& r) { return r.ok() ? "" : r.error(); }

class WriteThroughLink : public ::testing::TestWithParam<LinkedWriteCase> {
 protected:
  TempDir tmp;
  TempDir outside;
};

TEST_P(WriteThroughLink, IsRefusedNamingTheLinkAndLeavesTheOutsideAlone) {
  const LinkedWriteCase& c = GetParam();
  // The folder above the link has to exist before the link can be made, as "plans" does for
  // "plans/deep".
  fs::create_directories(fs::path(tmp / c.link).parent_path());
  fs::create_directory_symlink(outside.path(), tmp / c.link);
  EXPECT_EQ(c.write(tmp.path()), "refusing to write through a symbolic link: " + c.reason);
  // An empty folder shows that the refusal came before anything was created on the far side of the
  // link.
  EXPECT_TRUE(names_in(outside.path()).empty());
}

// Every writing command meets a link at different depths. "./plans//deep/x/p.md" is reported as
// "plans/deep": the error names the link itself, without the path's extra dots and slashes.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteThroughLink,
    ::testing::Values(
        LinkedWriteCase{
            "plan_under_linked_glimra", ".glimra", ".glimra",
            [](const std::string& root) { return error_of(write_file(root, ".glimra/plans/p.md", "x")); }},
        LinkedWriteCase{
            "plan_under_deep_link", "plans/deep", "plans/deep",
            [](const std::string& root) { return error_of(write_file(root, "./plans//deep/x/p.md", "x")); }},
        LinkedWriteCase{"bundle_json_under_linked_glimra", ".glimra", ".glimra",
                        [](const std::string& root) {
                          return error_of(write_bundle(root, {{".glimra/review/review.json", "{}"}}));
                        }},
        LinkedWriteCase{"bundle_under_linked_review", ".glimra/review", ".glimra/review",
                        [](const std::string& root) {
                          return error_of(write_bundle(root, {{".glimra/review/review.json", "{}"}}));
                        }},
        LinkedWriteCase{"live_under_linked_glimra", ".glimra", ".glimra",
                        [](const std::string& root) { return error_of(append_live(root, "x")); }},
        LinkedWriteCase{"live_under_linked_review", ".glimra/review", ".glimra/review",
                        [](const std::string& root) { return error_of(append_live(root, "x")); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteFile, WritesBeneathARootThatIsItselfALink) {
  TempDir real;
  // The temporary folder makes way for a link of the same name, so tmp.path() is now a link to
  // `real`.
  fs::remove(tmp.path());
  fs::create_directory_symlink(real.path(), tmp.path());
  ASSERT_TRUE(write_file(tmp.path(), "plans/p.md", "x").ok());
  EXPECT_EQ(slurp(real / "plans/p.md"), "x");
}

// A root the page changed on its way (a name that was not UTF-8, made
// lossy), or one that is gone: no command makes a new folder in its place.
TEST_F(WriteFile, NoCommandCreatesAMissingRoot) {
  // The name holds U+FFFD, as a repaired path would, and no such folder exists.
  const std::string root = tmp / "caf\xEF\xBF\xBD";
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(write_file(root, "p.md", "x").error(), missing);
  EXPECT_EQ(write_bundle(root, {{"review.md", "#"}}).error(), missing);
  EXPECT_EQ(append_live(root, "{}").error(), missing);
  // Here the parent is missing too, so creating folders on the way would have to start even higher
  // up.
  EXPECT_EQ(write_file(tmp / "new/root", "p.md", "x").error(), missing);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// Caps the size of any file this process writes, as a full disk would.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, so this must come before the limit is lowered.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    // Only the soft limit goes down. The hard one stays, so the destructor can raise the soft one
    // again without privileges.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Undoes the steps in reverse: the limit is lifted before the signal gets its old handling back.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  // A copy would restore the saved settings a second time, perhaps in the middle of another cap.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

TEST_F(WriteFile, AWriteFailingHalfWayKeepsTheOldFileAndNoTemporaryFile) {
  put(tmp / "plans/plan.md", "old plan");
  // Needs a value to start from, because it is assigned inside the block and read after it.
  Result<Unit> written = Unit{};
  {
    // 64 KiB against a cap of 4096 bytes: the beginning could still be written, so the failure
    // comes part of the way through. The block ends the cap before the checks.
    FileSizeCap cap(4096);
    written = write_file(tmp.path(), "plans/plan.md", std::string(64 * 1024, 'n'));
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(slurp(tmp / "plans/plan.md"), "old plan");
  EXPECT_EQ(names_in(tmp / "plans"), std::vector<std::string>{"plan.md"});
}

struct WriteErrorCase {
  std::string rel;
  std::string error;
};

class WriteFileError : public ::testing::TestWithParam<WriteErrorCase> {
 protected:
  TempDir tmp;
};

// The error alone would not show a half-made folder or a leftover temporary file, so the folder's
// names are compared as well.
TEST_P(WriteFileError, FailsWithTheSystemTextAndChangesNothing) {
  put(tmp / "file.txt", "keep");
  fs::create_directory(tmp / "dir.md");
  const auto written = write_file(tmp.path(), GetParam().rel, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), GetParam().error);
  EXPECT_EQ(slurp(tmp / "file.txt"), "keep");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"dir.md", "file.txt"}));
}

// A file in place of the plan's own folder answers "File exists"; with one more folder to make
// beneath that file, it is "Not a directory". The last case has a folder where the plan itself
// should go.
INSTANTIATE_TEST_SUITE_P(Files, WriteFileError,
                         ::testing::Values(WriteErrorCase{"file.txt/plan.md", "File exists (os error 17)"},
                                           WriteErrorCase{"file.txt/sub/plan.md",
                                                          "Not a directory (os error 20)"},
                                           WriteErrorCase{"dir.md", "Is a directory (os error 21)"}),
                         ::glimra::testing::CaseNameBy(&WriteErrorCase::rel));

// ------------------------------------------------------------------- write_bundle

class WriteBundle : public ::testing::Test {
 protected:
  TempDir tmp;
};

TEST_F(WriteBundle, WritesEveryFileAndAnswersTheResultObject) {
  // A root whose own name holds a backslash: `dir` still joins with a slash.
  const std::string root = tmp / "win\\proj";
  fs::create_directory(root);
  const auto result =
      write_bundle(root, {{"review.md", "# Review\n"}, {".glimra/review/review.json", "{\n  \"a\": 1\n}\n"}});
  ASSERT_TRUE(result.ok()) << result.error();
  // Compared as text, so the order of the keys counts too; ordered_json keeps them as they were
  // inserted.
  EXPECT_EQ(
      result->dump(),
      nlohmann::ordered_json({{"written", 2}, {"mode", "file"}, {"dir", root + "/.glimra-review"}}).dump());
  EXPECT_EQ(slurp(root + "/review.md"), "# Review\n");
  EXPECT_EQ(slurp(root + "/.glimra/review/review.json"), "{\n  \"a\": 1\n}\n");
}

// An empty bundle is a success with a count of 0. `dir` is still answered, although that folder is
// not created.
TEST_F(WriteBundle, AnEmptyBundleWritesNothing) {
  const auto result = write_bundle(tmp.path(), {});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->dump(), R"({"written":0,"mode":"file","dir":")" + tmp.path() + R"(/.glimra-review"})");
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST_F(WriteBundle, EmptyRootWritesNothing) {
  const auto result = write_bundle("", {{"glimra-bundle-should-not-exist.md", "x"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no project root open");
  // Without the refusal the bare name would resolve against the working directory, so that is
  // where the test looks.
  EXPECT_FALSE(fs::exists("glimra-bundle-should-not-exist.md"));
}

// The second entry is refused by its text, after the first is already saved. c.md is missing at
// the end, so the third was never tried.
TEST_F(WriteBundle, StopsAtTheFirstFailingEntryKeepingWhatCameBefore) {
  put(tmp / "review.md", "old review");
  const auto result =
      write_bundle(tmp.path(), {{"review.md", "new review"}, {"../escape.md", "x"}, {"c.md", "z"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unsafe path component in ../escape.md");
  EXPECT_EQ(slurp(tmp / "review.md"), "new review");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"review.md"});
}

// The same promise as for a single plan: the old text survives a write that fails part of the way
// through, and no temporary file stays.
TEST_F(WriteBundle, AFailedEntryKeepsTheFileItWouldHaveReplaced) {
  put(tmp / "review.md", "old review");
  Result<nlohmann::ordered_json> result = nlohmann::ordered_json();
  {
    FileSizeCap cap(4096);
    result = write_bundle(tmp.path(), {{"review.md", std::string(64 * 1024, 'r')}});
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(slurp(tmp / "review.md"), "old review");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"review.md"});
}

// -------------------------------------------------------------------- append_live

class AppendLive : public ::testing::Test {
 protected:
  TempDir tmp;
  // The file and its folders appear with the first successful append, so a test that needs them
  // earlier makes them itself.
  std::string log() const { return tmp / ".glimra/review/live.jsonl"; }
};

TEST_F(AppendLive, TwoAppendsGiveTwoLinesInOrder) {
  ASSERT_TRUE(append_live(tmp.path(), R"({"kind":"comment","n":1})").ok());
  ASSERT_TRUE(append_live(tmp.path(), R"({"kind":"plan","n":2})").ok());
  EXPECT_EQ(slurp(log()), "{\"kind\":\"comment\",\"n\":1}\n{\"kind\":\"plan\",\"n\":2}\n");
}

// A line feed within the text is kept, so one call can add two lines, and an empty text adds an
// empty one.
TEST_F(AppendLive, WritesTheLineUnchecked) {
  ASSERT_TRUE(append_live(tmp.path(), "two\nlines\r").ok());
  ASSERT_TRUE(append_live(tmp.path(), "").ok());
  EXPECT_EQ(slurp(log()), "two\nlines\r\n\n");
}

// The other writer moves the end of the file between our two calls; the second must land behind
// its line and not over it.
TEST_F(AppendLive, AppendsAfterWhatAnotherWriterAdded) {
  ASSERT_TRUE(append_live(tmp.path(), "ours").ok());
  {
    std::ofstream other(log(), std::ios::app);
    other << "theirs\n";
  }
  ASSERT_TRUE(append_live(tmp.path(), "ours again").ok());
  EXPECT_EQ(slurp(log()), "ours\ntheirs\nours again\n");
}

TEST_F(AppendLive, EmptyRootIsRefused) {
  const auto appended = append_live("", "x");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "no project root open");
}

// A file stands where the .glimra folder is needed, so the review folder cannot be made beneath
// it.
TEST_F(AppendLive, FailsWhenTheLogDirectoryCannotBeMade) {
  put(tmp / ".glimra", "a file in the way");
  const auto appended = append_live(tmp.path(), "x");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "Not a directory (os error 20)");
}

// The folders are real and only the log itself is a link. Unlike a plan, which replaces such a
// link, an append is refused and the target stays as it was.
TEST_F(AppendLive, RefusesALogThatIsALink) {
  TempDir outside;
  put(outside / "victim", "untouched\n");
  fs::create_directories(tmp / ".glimra/review");
  fs::create_symlink(outside / "victim", log());
  const auto appended = append_live(tmp.path(), "x");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "refusing to write through a symbolic link: .glimra/review/live.jsonl");
  EXPECT_EQ(slurp(outside / "victim"), "untouched\n");
}

// No reader has the FIFO open. An open that waited would hang this test, while one that does not
// wait gets error 6 at once.
TEST_F(AppendLive, RefusesAFifoWithoutWaitingForAReader) {
  fs::create_directories(tmp / ".glimra/review");
  ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
  const auto appended = append_live(tmp.path(), "x");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "No such device or address (os error 6)");
}

TEST_F(AppendLive, ConcurrentAppendsLeaveOnlyWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // Length and letter depend on the thread, from 200 times "a" to 459 times "h", so a line mixed
  // from two threads cannot equal an expected one.
  const auto line_for = [](int t, int i) {
    return "{\"thread\":" + std::to_string(t) + ",\"n\":" + std::to_string(i) + ",\"pad\":\"" +
           std::string(200 + 37 * t, static_cast<char>('a' + t)) + "\"}";
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The log does not exist yet, so the first appends also compete to create it and its
      // folders.
      for (int i = 0; i < kLines; ++i) {
        if (!append_live(tmp.path(), line_for(t, i)).ok()) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  std::istringstream in(slurp(log()));
  // For each thread, the number its next line must carry. A lost, doubled or swapped line breaks
  // the comparison below.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    // The text before the number, {"thread":, is 10 characters long, so index 10 holds it. One
    // digit is enough for 8 threads.
    const int t = line.size() > 10 ? line[10] - '0' : -1;
    // Must stop the test before `t` is used as an index into `next`.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Each thread's lines arrive whole and in that thread's order.
    ASSERT_EQ(line, line_for(t, next[t]));
    ++next[t];
  }
  // 8 * 400 = 3200 lines: the order check alone would not notice lines missing at a thread's end.
  EXPECT_EQ(count, kThreads * kLines);
}

// Another program appends to the same log meanwhile, as an agent reading and
// annotating it might: every line stays whole and each of ours lands exactly
// once, in order.
TEST_F(AppendLive, TenThousandAppendsBesideAnotherProcessAppending) {
  constexpr int kOurs = 10'000;
  // Creates the log before the fork, because the child opens it without O_CREAT.
  ASSERT_TRUE(append_live(tmp.path(), "start").ok());
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const int fd = ::open(log().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Runs until the parent kills it. _exit leaves at once if a write falls short, without running
    // the exit handlers the child inherited from the test program.
    for (int i = 0;; ++i) {
      const std::string line =
          "{\"other\":" + std::to_string(i) + ",\"pad\":\"" + std::string(300, 'o') + "\"}\n";
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
    }
  }
  const auto ours = [](int i) {
    return "{\"ours\":" + std::to_string(i) + ",\"pad\":\"" + std::string(120, 'u') + "\"}";
  };
  int failures = 0;
  for (int i = 0; i < kOurs; ++i) failures += append_live(tmp.path(), ours(i)).ok() ? 0 : 1;
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(failures, 0);

  // The child has been killed and waited for, so the log no longer grows while it is read.
  std::istringstream in(slurp(log()));
  int next = 0;
  int theirs = 0;
  const std::string other_pad = ",\"pad\":\"" + std::string(300, 'o') + "\"}";
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(line, "start");
  // getline still returns a last line that has no line feed but sets eof, which is how a line cut
  // by the kill is told from a whole one.
  while (std::getline(in, line)) {
    if (line.starts_with("{\"ours\":")) {
      // Matching against a running number proves order, and that no line of ours is missing or
      // doubled before it.
      ASSERT_EQ(line, ours(next)) << "our line " << next;
      ++next;
    } else if (in.eof()) {
      break;  // the other writer was killed; its last line may be cut, ours never are
    } else {
      ASSERT_TRUE(line.starts_with("{\"other\":") && line.ends_with(other_pad)) << line.substr(0, 80);
      // Only reported, not checked: how many lines the child manages depends on timing.
      ++theirs;
    }
  }
  EXPECT_EQ(next, kOurs);
  ::glimra::testing::record_figure("load", "append_live calls beside another appending process", kOurs);
  ::glimra::testing::record_figure("load", "lines the other process appended meanwhile", theirs);
}

// -------------------------------------------------------------------- pick_folder

struct PickCase {
  // No value stands for a cancelled dialog.
  std::optional<std::string> chosen;
  std::string expected_json;
};

class PickFolder : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickFolder, AnswersThePathOrNull) {
  const auto answer = pick_folder([&] { return GetParam().chosen; });
  // Answer and error share one expected string. They cannot be confused, since a path comes out in
  // JSON quotes and the refusal without them.
  EXPECT_EQ(answer ? answer->dump() : answer.error(), GetParam().expected_json);
}

INSTANTIATE_TEST_SUITE_P(Files, PickFolder,
                         ::testing::Values(PickCase{std::nullopt, "null"}, PickCase{"", "null"},
                                           PickCase{"/home/ana/shop", "\"/home/ana/shop\""},
                                           // Its text would come back changed, naming another folder.
                                           PickCase{
                                               "/home/ana/caf\xE9",
                                               "This folder's path is not valid UTF-8, which the reviewer "
                                               "cannot open yet: /home/ana/caf\xEF\xBF\xBD"}),
                         ::glimra::testing::CaseNameBy(&PickCase::chosen));

// Calling an empty std::function throws, so pick_folder has to test the dialog before it calls it.
TEST(PickFolderWithoutDialog, AnswersNull) { EXPECT_TRUE(pick_folder(FolderDialog{})->is_null()); }

}  // namespace
}  // namespace glimra
