#include "dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace glimra {
namespace {

namespace fs = std::filesystem;

struct Answer {
  bool ok = false;
  std::string text;  // the JSON dump on success, the error otherwise
  std::thread::id thread;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : pool_(2),
        dispatcher_(make_command_table({[] { return std::optional<std::string>("/picked"); }}), pool_) {}

  Answer call(std::string_view command, const Json& args) {
    std::promise<Answer> done;
    dispatcher_.dispatch(command, args, [&done](Result<JsonText> r) {
      done.set_value({r.ok(), r.ok() ? r->text : r.error(), std::this_thread::get_id()});
    });
    return done.get_future().get();
  }

  WorkerPool pool_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, RefusesUnknownCommandAndBadArgumentsWithReadableText) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"delete_everything", "{}", "unknown command delete_everything"},
      {"READ_TREE", "{}", "unknown command READ_TREE"},
      {"read_tree", "{}", "command read_tree is missing the argument root"},
      {"read_tree", R"({"root": 5})", "command read_tree: argument root must be a string"},
      {"read_tree", R"({"root": "/", "maxEntries": -1})",
       "command read_tree: argument maxEntries must be a non-negative integer or null"},
      {"read_tree", R"({"root": "/", "maxEntries": 2.5})",
       "command read_tree: argument maxEntries must be a non-negative integer or null"},
      {"read_file", R"({"root": "/"})", "command read_file is missing the argument relPath"},
      {"write_file", R"({"root": "/tmp", "relPath": "a.md"})",
       "command write_file is missing the argument contents"},
      {"write_bundle", R"({"root": "/tmp", "files": {"a": 1}})",
       "command write_bundle: argument files must be an object of strings"},
      {"append_live", R"({"root": "/tmp", "line": null})",
       "command append_live: argument line must be a string"},
      {"http_request", R"({"method": "GET", "url": "http://x/", "headers": {"A": 1}})",
       "command http_request: argument headers must be an object of strings"},
      {"http_request", R"({"method": "GET", "url": "http://x/", "headers": {}, "body": 3})",
       "command http_request: argument body must be a string or null"},
      {"http_request", R"({"method": "GET", "url": "http://x/"})",
       "command http_request is missing the argument headers"},
      {"read_file", R"([1, 2])", "command read_file expects its arguments as an object"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.command, Json::parse(c.args));
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.text, c.error) << c.command << " " << c.args;
  }
}

TEST_F(DispatcherTest, RefusedWriteTouchesNothing) {
  auto dir = fs::temp_directory_path() / ("glimra-dispatch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Answer a = call("write_file", {{"root", dir.string()}, {"relPath", "plan.md"}, {"contents", 7}});
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(fs::exists(dir / "plan.md"));
  fs::remove_all(dir);
}

TEST_F(DispatcherTest, TasksRunOnWorkersAndDispatchCommandsOnTheCallingThread) {
  Answer task = call("pick_folder", Json::object());
  EXPECT_TRUE(task.ok);
  EXPECT_EQ(task.text, "\"/picked\"");
  EXPECT_NE(task.thread, std::this_thread::get_id());

  Answer inline_answer = call("append_live", {{"root", ""}, {"line", "{}"}});
  EXPECT_EQ(inline_answer.thread, std::this_thread::get_id());

  // Null arguments count as an empty object.
  Answer null_args = call("pick_folder", nullptr);
  EXPECT_TRUE(null_args.ok);
}

// A task waiting on the user (the folder dialog) must not hold up the
// dispatch commands, which keep their arrival order on the calling thread.
TEST(DispatcherConcurrency, DispatchCommandsRunWhileATaskWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WorkerPool pool(2);
  Dispatcher dispatcher(make_command_table({[released] {
                          released.wait();
                          return std::optional<std::string>("/late");
                        }}),
                        pool);
  auto dir = fs::temp_directory_path() / ("glimra-order-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::promise<std::string> picked;
  dispatcher.dispatch("pick_folder", Json::object(), [&](Result<JsonText> r) { picked.set_value(r->text); });
  std::vector<std::string> order;
  for (const char* text : {"first", "second"}) {
    Json files = {{"review.md", text}};
    dispatcher.dispatch("write_bundle", {{"root", dir.string()}, {"files", files}},
                        [&order, text](Result<JsonText> r) {
                          ASSERT_TRUE(r.ok()) << r.error();
                          order.push_back(text);
                        });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));  // both done, task still waiting
  EXPECT_EQ(*read_file(dir.string(), "review.md"), "second");

  release.set_value();
  EXPECT_EQ(picked.get_future().get(), "\"/late\"");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace glimra
