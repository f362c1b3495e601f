/*
 * Drives run_agent_command in-process with string streams, so exit status, output and error text
 * can be compared exactly. Each test prepares a ReviewedFolder with an exported review, and where
 * needed a draft or replies, then runs verbs on it through run. The reply tests also read
 * replies.jsonl back, because a successful reply prints nothing.
 */
#include "agent/cli.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "agent/reply_line.h"
#include "agent/testing_review.h"
#include "commands/beneath_root.h"

namespace glimra {
namespace {

using test_support::kReviewId;
using test_support::ReviewedFolder;

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// The folder's home serves as the working directory and f.env() as the environment. Streams are
// created anew for each call, so no output or input carries over between runs in one test.
Ran run(const ReviewedFolder& f, std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run_agent_command(args, f.home.path(), f.env(), {in, out, err});
  return {status, out.str(), err.str()};
}

// Builds the line with the program's own reply_line and adds the line break, so the tests do not
// repeat the file format by hand. The author is fixed to "agent".
std::string reply_of(const std::string& at, const std::string& comment, const std::string& status,
                     const std::string& body, const std::string& review = kReviewId) {
  return reply_line(Reply{at, review, comment, status, body, "agent"}) + "\n";
}

// Three lines go into the replies file, but only the first may show: the second names the review
// "ffff" and the third is not JSON. That is why c1-rld is still expected as open, with no thread,
// although a reply marks it fixed.
TEST(AgentCli, CommentsPrintsOpenThreadsAndTheirReplies) {
  ReviewedFolder f;
  f.exported();
  f.replies(reply_of("2026-01-01T00:00:01.000Z", "c2-1j6q", "question", "Which limit?\nPer page?") +
            reply_of("2026-01-01T00:00:02.000Z", "c1-rld", "fixed", "Other review", "ffff") + "garbage\n");
  const Ran r = run(f, {"comments", f.project.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "c1-rld  src/a.py:3-4  must-fix  open\n"
            "  Bound the query\n"
            "\n"
            "c2-1j6q  b.py:7-7  question  question\n"
            "  Why?\n"
            "  ↳ agent · question · 2026-01-01T00:00:01.000Z\n"
            "    Which limit?\n"
            "    Per page?\n");
}

TEST(AgentCli, JsonGivesEveryCommentWithStateAndThreadAndAllShowsResolvedOnes) {
  ReviewedFolder f;
  // The draft wins over review.json; its thread holds the reviewer's entries.
  f.exported(R"([{"id":"c9-zz","file":"gone.py","range":{"start":1,"end":1}}])");
  // The entry is stamped two seconds after the reply given below, so it is expected second in the
  // thread, and the comment counts as resolved although the reply says fixed.
  const std::string resolve = std::string(R"({"type":"resolve","at":"2026-01-01T00:00:05.000Z","review":")") +
                              kReviewId +
                              R"(","comment":"c1-rld","status":"resolved","body":"","author":"reviewer"})";
  f.draft("[" + resolve + "]");
  f.replies(reply_of("2026-01-01T00:00:03.000Z", "c1-rld", "fixed", "done"));

  // The option stands before the folder here and after it in the next run, so both orders are
  // covered.
  const Ran open = run(f, {"comments", "--json", f.project.path()});
  ASSERT_EQ(open.status, 0) << open.err;
  const auto list = nlohmann::ordered_json::parse(open.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "c2-1j6q");
  EXPECT_EQ(list[0]["state"], "open");

  const auto all =
      nlohmann::ordered_json::parse(run(f, {"comments", f.project.path(), "--all", "--json"}).out);
  ASSERT_EQ(all.size(), 2u);
  // ordered_json keeps keys in the order they were written, so this comparison fixes the order of
  // the fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : all[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file", "language", "range", "snippet", "severity", "body",
                                            "tags", "ragContext", "createdAt", "state", "thread"}));
  EXPECT_EQ(all[0]["state"], "resolved");
  ASSERT_EQ(all[0]["thread"].size(), 2u);
  EXPECT_EQ(all[0]["thread"][0]["status"], "fixed");
  EXPECT_EQ(all[0]["thread"][1]["type"], "resolve");
}

// The same reply is present in the exported thread and in the replies file. With the later note
// the thread must have two entries, not three.
TEST(AgentCli, AnExportedThreadAndTheRepliesFileCountEachReplyOnce) {
  ReviewedFolder f;
  const std::string reply = reply_of("2026-01-01T00:00:03.000Z", "c1-rld", "wontfix", "by design");
  // Drops the line break that reply_of adds, leaving the bare object to embed in the exported
  // thread.
  const std::string entry = reply.substr(0, reply.size() - 1);
  // The export claims the state wontfix, yet open is expected below, so the exported state must
  // not simply be passed through once a note has followed.
  f.exported(R"([{"id":"c1-rld","file":"a","range":{"start":1,"end":1},"state":"wontfix","thread":[)" +
             entry + "]}]");
  f.replies(reply + reply_of("2026-01-01T00:00:04.000Z", "c1-rld", "note", "see docs"));
  const auto all =
      nlohmann::ordered_json::parse(run(f, {"comments", "--all", "--json", f.project.path()}).out);
  ASSERT_EQ(all[0]["thread"].size(), 2u);
  EXPECT_EQ(all[0]["thread"][1]["body"], "see docs");
  EXPECT_EQ(all[0]["state"], "open");  // a note leaves the comment open
}

TEST(AgentCli, ReplyAppendsOneLineAndRefusesWhatItCannotPlace) {
  ReviewedFolder f;
  f.exported();
  const std::string root = f.project.path();
  EXPECT_EQ(run(f, {"reply", root, "c1-rld", "--status", "fixed", "--body", "Added a limit"}).status, 0);
  // The body comes from the string given as standard input. Its final line break must be gone in
  // the file, as the last checks confirm.
  EXPECT_EQ(
      run(f, {"reply", root, "c2-1j6q", "--status", "question", "--body-file", "-"}, "Per page?\n").status,
      0);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Error text is compared whole, which also proves that no usage text follows these reasons. Only
  // the unreadable body file gives 1; the others are mistakes in what the caller named and give 2.
  const Case cases[] = {
      {{"reply", root, "c7-1x2", "--status", "fixed"},
       2,
       "glimra-code-viewer: no comment c7-1x2 in the review of " + root + "\n"},
      {{"reply", root, "c1-rld", "--status", "done"},
       2,
       "glimra-code-viewer: unknown status done: use fixed, wontfix, question or note\n"},
      {{"reply", root + "/missing", "c1-rld", "--status", "fixed"},
       2,
       "glimra-code-viewer: no folder " + root + "/missing\n"},
      {{"comments", root + "/missing"}, 2, "glimra-code-viewer: no folder " + root + "/missing\n"},
      {{"reply", root, "c1-rld", "--status", "note", "--body-file", root + "/nope.txt"},
       1,
       "glimra-code-viewer: cannot read " + root + "/nope.txt\n"},
  };
  for (const Case& c : cases) {
    const Ran r = run(f, c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A missing required option is an error in the command's shape, so here the usage text does
  // follow the reason.
  const Ran usage = run(f, {"reply", root, "c1-rld"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.starts_with("glimra-code-viewer: reply needs --status\nUsage:")) << usage.err;
  const Ran empty = run(f, {"comments", f.home.path()});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "glimra-code-viewer: no review in " + f.home.path() +
                           " (no draft and no .glimra/review/review.json)\n");

  // Read after all the refused calls, so finding exactly two lines shows that none of them
  // appended anything.
  std::ifstream in(f.project / ".glimra/review/replies.jsonl");
  std::vector<Reply> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(*parse_reply_line(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].comment, "c1-rld");
  EXPECT_EQ(lines[0].review, kReviewId);
  EXPECT_EQ(lines[0].body, "Added a limit");
  EXPECT_EQ(lines[1].body, "Per page?");
  EXPECT_EQ(lines[1].author, "agent");
}

// Two writers append 200 long replies each to one file, one through append_beneath directly and
// one through the command line. If writes were split or lost, a line would fail to parse or the
// count would fall short of 400.
TEST(AgentCli, RepliesStayWholeLinesBesideAConcurrentAppender) {
  ReviewedFolder f;
  f.exported();
  const std::string big(20000, 'z');  // far past any pipe-sized write
  std::thread other([&] {
    for (int i = 0; i < 200; ++i)
      (void)append_beneath(f.project.path(), kRepliesPath,
                           reply_of("2026-01-01T00:00:00.000Z", "c2-1j6q", "note", big));
  });
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(run(f, {"reply", f.project.path(), "c1-rld", "--status", "note", "--body", big}).status, 0);
  // The other writer must be finished before the file is read, or its last lines could be missing
  // from the count.
  other.join();
  std::ifstream in(f.project / ".glimra/review/replies.jsonl");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) ASSERT_TRUE(parse_reply_line(line)) << count;
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace glimra
