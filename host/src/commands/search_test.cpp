/*
 * Runs the search over file trees written to a temporary folder and compares the answers in full:
 * which files are read and in what order, where each match sits, what gets cut and what fails. The
 * helpers search() and places() reduce many checks to a comparison of "path:line" strings, while
 * the MatchCase table also compares columns, lengths and text. Two tests ask ripgrep for its line
 * numbers as a reference when it is installed. The JSON test builds its answer by hand and reads
 * no file.
 */
#include "commands/search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "testing/figures.h"
#include "testing/temp_dir.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// A failed search is recorded as a test failure and gives an empty answer, so the caller's own
// checks can go on without reading a value that is not there.
SearchAnswer search(const TempDir& dir, const std::string& query, bool case_sensitive = false,
                    bool regex = false, std::optional<std::uint64_t> max = std::nullopt) {
  auto answer = search_text({dir.path(), query, case_sensitive, regex, max});
  EXPECT_TRUE(answer.ok()) << answer.error();
  return answer ? *answer : SearchAnswer{};
}

std::vector<std::string> places(const SearchAnswer& answer) {
  std::vector<std::string> out;
  for (const SearchMatch& m : answer.results) out.push_back(m.path + ":" + std::to_string(m.line));
  return out;
}

TEST(SearchText, WalksLikeTheListingAndSkipsWhatItSkips) {
  TempDir dir;
  // The listing's own ordering example, every file holding the word.
  for (const char* rel : {"a/a1.txt", "b/b2.txt", "b/c/x.txt", "z.txt"}) dir.put(rel, "needle\n");
  // None of these may appear in the expected list below, though each holds the word.
  for (const char* rel :
       {"node_modules/m.js", ".git/HEAD", ".hidden/h.txt", "env/e.txt", ".glimra-review/r.md"}) {
    dir.put(rel, "needle\n");
  }
  // Hidden folders such as .hidden are skipped, but this file under .glimra is expected in the
  // answer.
  dir.put(".glimra/review/live.jsonl", "needle\n");
  dir.put(".env", "needle\n");           // dot-files are searched
  dir.put("Build/out.txt", "needle\n");  // case-sensitive names: not skipped
  dir.put("env.txt", "needle\n");
  // Neither link may add a result: z.txt and a/a1.txt are each expected once, under their real
  // paths.
  fs::create_symlink(dir / "z.txt", dir / "link.txt");
  fs::create_directory_symlink(dir / "a", dir / "linked-dir");

  const SearchAnswer answer = search(dir, "needle");
  // Within a folder the files come first, in rising byte order (.env, env.txt, z.txt), then the
  // subfolders in falling byte order (b, a, Build, .glimra), each with all it holds before the
  // next one starts.
  EXPECT_EQ(places(answer),
            (std::vector<std::string>{".env:1", "env.txt:1", "z.txt:1", "b/b2.txt:1", "b/c/x.txt:1",
                                      "a/a1.txt:1", "Build/out.txt:1", ".glimra/review/live.jsonl:1"}));
  EXPECT_FALSE(answer.capped);
}

TEST(SearchText, OrderHoldsAcrossManyFilesReadInParallel) {
  TempDir dir;
  std::vector<std::string> expected;
  // The number is padded to three digits so that byte order is also number order: f009 comes
  // before f010.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    // Uneven sizes so that workers finish out of order.
    dir.put(name, std::string(static_cast<std::size_t>((i * 7919) % 50000), 'x') + "\nhit\nhit\n");
    expected.push_back(std::string(name) + ":2");
    expected.push_back(std::string(name) + ":3");
  }
  EXPECT_EQ(places(search(dir, "hit", true, false, 100000)), expected);
}

// Where the system refuses threads (a process limit), the search answers
// the same with fewer, down to the calling thread alone.
TEST(SearchText, MakesDoWithTheThreadsItCanStart) {
  TempDir dir;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
    dir.put(name, "x\nhit\n");
  }
  // The answer with ordinary threads is the yardstick; each limited run below must equal it, order
  // included.
  const auto normal = places(search(dir, "hit"));
  ASSERT_EQ(normal.size(), 40u);
  for (const int allowed : {0, 1, 2}) {
    int started = 0;
    // Fails the way std::jthread does when no thread can be started, by throwing
    // std::system_error. With allowed at 0 even the first start throws, which leaves only the
    // calling thread to do the work.
    const StartThread start = [&](std::function<void()> fn) {
      if (started >= allowed) throw std::system_error(EAGAIN, std::generic_category(), "no threads");
      ++started;
      return std::jthread(std::move(fn));
    };
    auto answer = search_text({dir.path(), "hit", false, false, std::nullopt}, start);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(places(*answer), normal) << allowed << " threads";
  }
}

// Handed out file by file, the lines come in the same order as the whole
// answer, and a search told to stop ends before the rest is searched.
TEST(SearchFiles, HandsOutFilesInOrderAndStopsWhenAsked) {
  TempDir dir;
  for (int i = 0; i < 60; ++i)
    dir.put("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "hit\nno\nhit\n");
  // A file without a match still reaches the callback, with an empty list; that is how 60 files
  // with hits become 61 calls.
  dir.put("d0/none.txt", "nothing here\n");
  const auto whole = places(search(dir, "hit"));

  std::vector<std::string> handed;
  std::size_t files = 0;
  // The callback writes to handed and files without a lock, so this test relies on the calls
  // coming one at a time.
  auto end =
      search_files({dir.path(), "hit", false, false, std::nullopt}, [&](std::vector<SearchMatch>&& lines) {
        ++files;
        for (const SearchMatch& m : lines) handed.push_back(m.path + ":" + std::to_string(m.line));
      });
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(handed, whole);
  EXPECT_EQ(files, 61u);  // every file, the one without a match too
  EXPECT_FALSE(end->capped || end->stopped);

  std::size_t seen = 0;
  SearchRequest stopping{dir.path(), "hit", false, false, std::nullopt};
  // Turns true once the fifth file has been handed out. Seeing exactly 5 at the end shows that no
  // sixth file slipped through after that.
  stopping.stopped = [&] { return seen >= 5; };
  auto stopped = search_files(stopping, [&](std::vector<SearchMatch>&&) { ++seen; });
  // Being stopped is not an error: the result is ok and carries the stopped flag, which callers
  // have to check for themselves.
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(seen, 5u);
}

TEST(SearchText, SkipsBinaryAndLargeFiles) {
  TempDir dir;
  // A lone E9 byte is é in Latin-1 but not valid UTF-8, so the file is passed over although the
  // word itself is plain ASCII.
  dir.put("latin1.txt", "caf\xE9 needle\n");
  // The length of 7 keeps the NUL byte in the string; built from the literal alone it would end
  // after "needle" and the file would count as text.
  dir.put("nul.bin", std::string("needle\0", 7));
  // The first line takes 7 bytes, so this file has 4,194,305 bytes, one more than 4 MiB, and is
  // skipped. The next one has exactly 4 MiB and is still searched.
  dir.put("over.txt", "needle\n" + std::string(4'194'305 - 7, 'x'));
  dir.put("limit.txt", "needle\n" + std::string(4'194'304 - 7, 'x'));
  dir.put("utf8.txt", "caf\xC3\xA9 needle\n");
  EXPECT_EQ(places(search(dir, "needle")), (std::vector<std::string>{"limit.txt:1", "utf8.txt:1"}));
}

TEST(SearchText, CapsInListingOrderAndFlagsWhatWasCut) {
  TempDir dir;
  dir.put("a.txt", "x1\nx2 x3\n");  // one result per line, even with two matches
  dir.put("b.txt", "x4\nx5\n");

  // There are exactly 4 results for a cap of 4. Nothing is cut, so capped must stay false: the
  // flag means that more was found, not that the cap was reached.
  SearchAnswer all = search(dir, "x", true, false, 4);
  EXPECT_EQ(places(all), (std::vector<std::string>{"a.txt:1", "a.txt:2", "b.txt:1", "b.txt:2"}));
  EXPECT_FALSE(all.capped);

  SearchAnswer three = search(dir, "x", true, false, 3);
  EXPECT_EQ(places(three), (std::vector<std::string>{"a.txt:1", "a.txt:2", "b.txt:1"}));
  EXPECT_TRUE(three.capped);

  // Zero is a real cap and not a way to say "no limit": nothing comes back, and the flag tells
  // that something was there.
  SearchAnswer none = search(dir, "x", true, false, 0);
  EXPECT_TRUE(none.results.empty());
  EXPECT_TRUE(none.capped);

  // Without maxResults the cap is 1,000.
  std::string many;
  // These 1,001 lines and the 4 from a.txt and b.txt make 1,005 results, of which the first 1,000
  // are kept.
  for (int i = 0; i < 1001; ++i) many += "x\n";
  dir.put("c.txt", many);
  SearchAnswer capped = search(dir, "x");
  EXPECT_EQ(capped.results.size(), kDefaultMaxResults);
  EXPECT_TRUE(capped.capped);
}

// One row of the table below: a file's text, a query and its two switches, and the results wanted.
// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct MatchCase {
  const char* name;
  std::string text;
  std::string query;
  bool case_sensitive;
  bool regex;
  // line:column:length:text of each result, or nothing for no match
  std::vector<std::string> expected;
};

// Lets GoogleTest print the case's name in a failure instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) { return os << c.name; }

class SearchMatches : public ::testing::TestWithParam<MatchCase> {};

// Each case gets its own folder with a single file, so the path can be left out of the comparison.
TEST_P(SearchMatches, ReportsLineColumnAndLength) {
  const MatchCase& c = GetParam();
  TempDir dir;
  dir.put("f.txt", c.text);
  std::vector<std::string> got;
  for (const SearchMatch& m : search(dir, c.query, c.case_sensitive, c.regex).results) {
    got.push_back(std::to_string(m.line) + ":" + std::to_string(m.column) + ":" + std::to_string(m.length) +
                  ":" + m.text);
  }
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Search, SearchMatches,
    ::testing::Values(
        MatchCase{"literal_ignores_case",
                  "Alpha\nbeta ALPHA\n",
                  "alpha",
                  false,
                  false,
                  {"1:1:5:Alpha", "2:6:5:beta ALPHA"}},
        MatchCase{"literal_with_case", "Alpha\nbeta alpha\n", "alpha", true, false, {"2:6:5:beta alpha"}},
        MatchCase{"literal_dot_is_a_dot", "abc\na.c\n", "a.c", true, false, {"2:1:3:a.c"}},
        MatchCase{"regex_dot_is_any", "abc\na.c\n", "a.c", true, true, {"1:1:3:abc", "2:1:3:a.c"}},
        MatchCase{"columns_count_utf16_units",
                  "\xC3\xA9\xF0\x9F\x98\x80 needle\n",
                  "needle",
                  true,
                  false,
                  {"1:5:6:\xC3\xA9\xF0\x9F\x98\x80 needle"}},
        MatchCase{"match_length_in_utf16_units",
                  "x \xF0\x9F\x98\x80\xF0\x9F\x98\x80 y\n",
                  "\xF0\x9F\x98\x80+",
                  true,
                  true,
                  {"1:3:4:x \xF0\x9F\x98\x80\xF0\x9F\x98\x80 y"}},
        MatchCase{"non_ascii_case_folding",
                  "\xC3\x89t\xC3\xA9\n",
                  "\xC3\xA9T\xC3\x89",
                  false,
                  false,
                  {"1:1:3:\xC3\x89t\xC3\xA9"}},
        MatchCase{"crlf_lines_lose_their_cr", "one\r\ntwo end\r\n", "end$", true, true, {"2:5:3:two end"}},
        MatchCase{"no_hit_inside_a_crlf_line_end", "a  \r\nb\r\n", "\\s+$", true, true, {"1:2:2:a  "}},
        MatchCase{"the_cr_of_crlf_is_in_no_line", "a\r\nb\r\n", "\\r", true, true, {}},
        MatchCase{"a_lone_cr_ends_a_line", "one foo\rbar two\n", "^bar", true, true, {"2:1:3:bar two"}},
        MatchCase{"cr_cr_lf_give_three_lines", "a\r\rb\n", "^$", true, true, {"2:1:0:"}},
        MatchCase{"a_literal_after_lone_crs", "x\ry\rneedle\r", "needle", true, false, {"3:1:6:needle"}},
        MatchCase{"anchors_hold_per_line", "xa\nab\n", "^a", true, true, {"2:1:1:ab"}},
        MatchCase{"no_match_across_lines", "ab\ncd\n", "b\\s*c", true, true, {}},
        MatchCase{"a_later_match_on_the_crossing_line", "ab bc\ncd\n", "b\\s*c", true, true, {"1:4:2:ab bc"}},
        MatchCase{
            "empty_matches_every_line_once", "a\n\nb", "x*", true, true, {"1:1:0:a", "2:1:0:", "3:1:0:b"}},
        MatchCase{"last_line_without_break", "a\nneedle", "needle", true, false, {"2:1:6:needle"}},
        MatchCase{"empty_query_matches_nothing", "a\n", "", true, false, {}},
        MatchCase{"newline_in_query_matches_nothing", "a\nb\n", "a\nb", true, false, {}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// A match far into a long line comes with the text around it and where that
// starts, in UTF-16 units (a four-byte character counts two).
TEST(SearchText, SendsThePartOfALongLineAroundItsMatch) {
  TempDir dir;
  std::string head;
  for (int i = 0; i < 1000; ++i) head += "\xF0\x9F\x98\x80";  // 😀, two units each
  head += std::string(5000, 'a');
  const std::string line = head + "needle" + std::string(9000, 'b');
  dir.put("min.js", line + "\n" + "needle\n");
  const SearchAnswer answer = search(dir, "needle");
  ASSERT_EQ(answer.results.size(), 2u);
  const SearchMatch& far = answer.results[0];
  // The emoji take 2,000 units and the letters 5,000, so the match begins at offset 7,000, which
  // is column 7,001. With a lead of 24 units the text sent begins at offset 6,976.
  EXPECT_EQ(far.column, 2000u + 5000u + 1u);
  EXPECT_EQ(far.text_from, far.column - 1 - kMatchLead);
  // The text ends kMaxLineText bytes after the match, although 9,000 letters follow it.
  EXPECT_EQ(far.text, std::string(kMatchLead, 'a') + "needle" + std::string(kMaxLineText, 'b'));
  EXPECT_EQ(answer.results[1].text, "needle");
  EXPECT_EQ(answer.results[1].text_from, 0u);
  const std::string json = search_answer_json(answer);
  // When the text does not begin at the line's start, the fourth value is a pair of offset and
  // text. When it does, as for the second match, it is the bare string.
  EXPECT_NE(json.find(R"("lines":[1,7001,6,[6976,"aaaa)"), std::string::npos) << json.substr(0, 80);
  EXPECT_NE(json.find(R"(,2,1,6,"needle"]})"), std::string::npos);
  // The lead stops at a character's start: "x" and twelve emoji make 25 units, not 24.
  dir.put("min.js", head.substr(0, 4000) + "xneedle" + std::string(3000, 'b') + "\n");
  const SearchAnswer near = search(dir, "needle");
  ASSERT_EQ(near.results.size(), 1u);
  // Here 1,000 emoji fill units 0 to 1,999, x is unit 2,000 and needle starts at 2,001. Going back
  // 24 units lands on 1,977, the second half of an emoji, so the text starts one unit earlier, at
  // 1,976.
  EXPECT_EQ(near.results[0].text_from, 2001u - 25u);
  EXPECT_EQ(near.results[0].text, head.substr(4000 - 12 * 4, 12 * 4) + "xneedle" + std::string(kMaxLineText, 'b'));
}

TEST(SearchText, CutsLongLinesAtACharacterBoundary) {
  TempDir dir;
  // Two-byte characters put the cut in the middle of one.
  std::string line = "needle" + std::string(1, 'x');
  for (int i = 0; i < 3000; ++i) line += "\xC3\xA9";
  dir.put("long.txt", line + "\n");
  const SearchAnswer answer = search(dir, "needle");
  ASSERT_EQ(answer.results.size(), 1u);
  const std::string& text = answer.results[0].text;
  // The match's six bytes, then up to kMaxLineText more.
  EXPECT_LE(text.size(), 6 + kMaxLineText);
  // Stepping back to a character's start may cost one byte here, since é has two, but no more than
  // that.
  EXPECT_GE(text.size(), 6 + kMaxLineText - 1);
  EXPECT_EQ(text.substr(0, 7), "needlex");
  // C3 is the first byte of é. A text ending in it would hold half a character and would not be
  // valid UTF-8.
  EXPECT_NE(static_cast<unsigned char>(text.back()), 0xC3);
}

class SearchBadRegex : public ::testing::TestWithParam<const char*> {};

TEST_P(SearchBadRegex, FailsWithAReadableReason) {
  TempDir dir;
  dir.put("f.txt", "text\n");
  auto answer = search_text({dir.path(), GetParam(), false, true, std::nullopt});
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("invalid regular expression: ")) << answer.error();
  // Asks for more than 5 characters after the prefix, so that a bare prefix without the regex
  // engine's own reason does not pass.
  EXPECT_GT(answer.error().size(), std::string("invalid regular expression: ").size() + 5) << answer.error();
}

// Each pattern is broken in its own way: an open group, an open class, a range that runs
// backwards, a quantifier with nothing to repeat, and a group name used twice.
INSTANTIATE_TEST_SUITE_P(Search, SearchBadRegex,
                         ::testing::Values("(", "[a-", "a{2,1}", "*", "(?<n>a)(?<n>b)"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The patterns hold characters that a test name may not contain, so the
                           // cases are named by their index.
                           return "case_" + std::to_string(info.index);
                         });

TEST(SearchText, TheSameTextIsFineAsALiteral) {
  TempDir dir;
  dir.put("f.txt", "call(\n");
  // With regex off the parenthesis is only a character to look for, so the pattern that fails
  // above finds a line here.
  EXPECT_EQ(places(search(dir, "(", true, false)), (std::vector<std::string>{"f.txt:1"}));
}

TEST(SearchText, RefusesARootThatIsNotADirectory) {
  TempDir dir;
  dir.put("file.txt", "x\n");
  // A root that is a plain file and one that does not exist fail with the same sentence, which
  // begins with the root as it was given.
  for (const std::string& root : {dir / "file.txt", dir / "missing", std::string()}) {
    auto answer = search_text({root, "x", false, false, std::nullopt});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), root + " is not a directory");
  }
}

// ripgrep's matching line numbers for a pattern in one file, and its time
// (a whole process; it is the reference, not a bound); nullopt without rg.
struct RgLines {
  std::vector<std::uint64_t> lines;
  double ms = 0;
};
// Pattern and file go into a shell command between single quotes, so neither may contain a single
// quote.
std::optional<RgLines> ripgrep(const std::string& pattern, const std::string& file) {
  if (std::system("command -v rg >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "rg --no-config --line-number --no-filename --no-heading --color never -e '" +
                              pattern + "' '" + file + "'";
  RgLines out;
  const auto start = std::chrono::steady_clock::now();
  // Owns the pipe and closes it with pclose, on the early ways out as well.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string output;
  std::array<char, 65536> buffer{};
  // Reads until fread returns 0. The number of bytes read is passed on to append, because the
  // buffer is not NUL-terminated.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
    output.append(buffer.data(), n);
  // pclose waits for rg to exit, so it has to run before the time is taken; otherwise the figure
  // would leave out the end of the process.
  pipe.reset();
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Each output line reads "12:text". strtoull stops at the colon, and the search for the next
  // newline skips the text, so digits inside it are never taken for a line number. A last line
  // without a newline moves at to the end and finishes the loop.
  for (std::size_t at = 0; at < output.size();) {
    out.lines.push_back(std::strtoull(output.c_str() + at, nullptr, 10));
    const std::size_t nl = output.find('\n', at);
    at = nl == std::string::npos ? output.size() : nl + 1;
  }
  return out;
}

std::vector<std::uint64_t> line_numbers(const SearchAnswer& answer) {
  std::vector<std::uint64_t> out;
  for (const SearchMatch& m : answer.results) out.push_back(m.line);
  return out;
}

// Patterns that need more than the JIT's default stack on a long line: the
// long line is found, and so is every line after it.
TEST(SearchText, PatternsBeyondTheDefaultJitStackLoseNoLine) {
  struct Case {
    const char* name;
    const char* pattern;
    std::string long_line;
  };
  const std::string word(2000, 'w');
  std::string ab;
  for (int i = 0; i < 3000; ++i) ab += "ab";
  const Case cases[] = {
      {"quoted string", R"("(?:[^"\\]|\\.)*")", '"' + std::string(1998, 'q') + '"'},
      {"word or dash", R"((\w|-)+)", word},
      {"alternation in a 6 KB line", "x(a|b)*c", "x" + ab + "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // One short line that serves all three patterns: "q" for the quoted string, w-w for the word
    // or dash, and xabc for the alternation.
    const std::string later = R"(short "q" w-w xabc)";
    dir.put("f.txt", "!!!\n" + c.long_line + "\n" + later + "\n" + c.long_line + "\n" + later + "\n");
    const SearchAnswer answer = search(dir, c.pattern, true, true);
    EXPECT_EQ(line_numbers(answer), (std::vector<std::uint64_t>{2, 3, 4, 5}));
    if (auto rg = ripgrep(c.pattern, dir / "f.txt")) {
      EXPECT_EQ(line_numbers(answer), rg->lines);
    }
  }
}

TEST(SearchText, SaysWhereItGaveUpInsteadOfDroppingLines) {
  TempDir dir;
  // Far beyond both the JIT stack and the interpreter's heap for this pattern.
  dir.put("a.txt", "x\n" + std::string(3'000'000, 'a') + "\nlater a\n");
  auto answer = search_text({dir.path(), "(a|-)+$", true, true, std::nullopt});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "search gave up on a.txt:2: pattern too complex");
}

// A negated class may run to the end of the file if it is allowed past the
// line end; matched line by line the cost stays linear.
TEST(SearchText, ANegatedClassStaysWithinItsLine) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 100'000; ++i) {
    char line[48];
    // A line has 7 bytes of number and space, 33 of words and a newline, 41 in all. 100,000 of
    // them make 4,100,000 bytes, just under the 4,194,304 that a file may have.
    std::snprintf(line, sizeof line, "%06d alpha beta gamma delta epsilon xx\n", i);
    text += line;
  }
  ASSERT_LE(text.size(), 4u * 1024 * 1024);
  dir.put("big.txt", text);
  const auto start = std::chrono::steady_clock::now();
  // The cap is raised because the default of 1,000 would cut the 100,000 matching lines.
  const SearchAnswer answer = search(dir, "a[^z]*", true, true, 200'000);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(answer.results.size(), 100'000u);
  EXPECT_EQ(answer.results[7].line, 8u);
  EXPECT_EQ(answer.results[7].column, 8u);
  EXPECT_EQ(answer.results[7].length, 33u);
  // Only the line numbers are compared. The two times are recorded for people to read and cannot
  // fail the test.
  if (auto rg = ripgrep("a[^z]*", dir / "big.txt")) {
    EXPECT_EQ(line_numbers(answer), rg->lines);
    testing::record_figure("search", "a[^z]* over 100,000 lines (4 MiB): ours / ripgrep (ms)",
                           {std::lround(ms), std::lround(rg->ms)});
  }
}

TEST(SearchAnswerJson, GroupsByFileInOrderAndEscapesToAscii) {
  SearchAnswer answer;
  // Two neighbouring results with the same path must share one file entry, their values following
  // each other in groups of four: line, column, length, text.
  answer.results.push_back({"a\"b.txt", 3, 2, 1, "\ttab \\ \x01 \xC3\xA9"});
  answer.results.push_back({"a\"b.txt", 9, 1, 0, ""});
  answer.results.push_back({"c.txt", 1, 1, 1, "x"});
  answer.capped = true;
  const std::string text = search_answer_json(answer);
  EXPECT_EQ(text,
            "{\"files\":[{\"path\":\"a\\\"b.txt\",\"lines\":[3,2,1,\"\\ttab \\\\ \\u0001 "
            "\\u00e9\",9,1,0,\"\"]},"
            "{\"path\":\"c.txt\",\"lines\":[1,1,1,\"x\"]}],\"capped\":true}");
  // Parsing the text again gives back the original bytes, which shows that the ASCII escapes lose
  // nothing.
  const auto parsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(parsed["files"][0]["lines"][3], "\ttab \\ \x01 \xC3\xA9");
  // An answer without results still has both keys, so a reader need not test for them.
  EXPECT_EQ(search_answer_json({}), "{\"files\":[],\"capped\":false}");
}

}  // namespace
}  // namespace glimra
