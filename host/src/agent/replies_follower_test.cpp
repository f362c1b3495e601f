#include "agent/replies_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/beneath_root.h"
#include "testing/temp_dir.h"

namespace glimra {
namespace {

using Json = nlohmann::ordered_json;
using test_support::TempDir;

// Collects the events as the page would receive them.
struct Page {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Json> events;

  // The returned function runs on the follower's thread and holds a pointer to this page, so a
  // test must declare the page before the follower, whose destructor joins the thread.
  EventSink sink() {
    return [this](std::string_view type, const JsonText& payload) {
      EXPECT_EQ(type, "replies");
      std::lock_guard lock(mutex);
      events.push_back(Json::parse(payload.text));
      cv.notify_all();
    };
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const Json& e : events)
      for (const Json& r : e["replies"]) out.push_back(r["body"]);
    return out;
  }
  // Polls until at least n replies have arrived, and gives up after 20 seconds so that a lost
  // event fails the test instead of hanging it.
  bool wait_for_bodies(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bodies().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

std::string line(const std::string& body) {
  return R"({"type":"reply","at":"2026-01-01T00:00:00.000Z","review":"r","comment":"c1-rld","status":"note","body":")" +
         body + "\"}\n";
}

TEST(RepliesFollower, ReadsTheWholeFileOnFollowThenOnlyWhatIsNew) {
  TempDir dir;
  // The broken middle line must show up as skipped: 1 without stopping the read of the line after
  // it.
  dir.put(".glimra/review/replies.jsonl", line("a") + "{oops\n" + line("b"));
  Page page;
  RepliesFollower follower(page.sink());
  follower.follow(dir.path());
  ASSERT_TRUE(page.wait_for_bodies(2));
  {
    // Released at the end of this block, as the sink and bodies() need the mutex for the next
    // event.
    std::lock_guard lock(page.mutex);
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0]["root"], dir.path());
    EXPECT_EQ(page.events[0]["fromStart"], true);
    EXPECT_EQ(page.events[0]["skipped"], 1);
    EXPECT_EQ(page.events[0]["error"], nullptr);
  }
  std::ofstream(dir / ".glimra/review/replies.jsonl", std::ios::app) << line("c");
  follower.changed();
  ASSERT_TRUE(page.wait_for_bodies(3));
  EXPECT_EQ(page.bodies(), (std::vector<std::string>{"a", "b", "c"}));
  // Taken after the call to bodies(), which locks the same non-recursive mutex.
  std::lock_guard lock(page.mutex);
  EXPECT_EQ(page.events.back()["fromStart"], false);
}

TEST(RepliesFollower, TwoAppendersAtOnceAreShownEachReplyOnceInFileOrder) {
  TempDir dir;
  Page page;
  // With 500 replies to a batch, the 10,000 lines need at least 20 batches, so the borders between
  // batches are tested too.
  RepliesFollower follower(page.sink(), RepliesReader::Limits{500, 1u << 20});
  follower.follow(dir.path());
  constexpr int kEach = 5000;
  const auto appender = [&](char who) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_TRUE(append_beneath(dir.path(), kRepliesPath, line(who + std::to_string(i))));
      if (i % 50 == 0) follower.changed();
    }
  };
  std::thread a(appender, 'a'), b(appender, 'b');
  a.join();
  b.join();
  // The appenders last report a change at i = 4950; this call covers the lines written after that.
  follower.changed();
  ASSERT_TRUE(page.wait_for_bodies(2 * kEach));
  std::vector<std::string> in_file;
  std::ifstream in(dir / std::string(kRepliesPath));
  for (std::string l; std::getline(in, l);) in_file.push_back(parse_reply_line(l)->body);
  // The writers interleave differently on each run, so the file itself gives the expected order.
  // Equality rules out lost, doubled and reordered replies.
  EXPECT_EQ(page.bodies(), in_file);
}

TEST(RepliesFollower, SaysOnceThatItWillNotReadThroughALink) {
  TempDir dir, elsewhere;
  elsewhere.put("replies.jsonl", line("secret"));
  std::filesystem::create_directories(dir / ".glimra/review");
  std::filesystem::create_symlink(elsewhere / "replies.jsonl", dir / std::string(kRepliesPath));
  Page page;
  RepliesFollower follower(page.sink());
  follower.follow(dir.path());
  follower.changed();
  // Leaves time for a wrongly repeated error event to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard lock(page.mutex);
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0]["error"],
            "refusing to read through a symbolic link: .glimra/review/replies.jsonl");
  EXPECT_TRUE(page.events[0]["replies"].empty());
}

}  // namespace
}  // namespace glimra
