/*
 * Drives the dispatcher with the real command table and with small hand-made ones: argument
 * errors, the thread a reply arrives on, faults, deep nesting and a full queue. Where a reply may
 * come from a worker, the callback fills a promise and the test blocks on its future; where the
 * command replies inline, some tests read the result straight after the call. Tests that write
 * files use a temporary folder named after the process id and remove it at the end.
 */
#include "dispatcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace glimra {
namespace {

namespace fs = std::filesystem;

// One reply flattened for comparison, with the thread its callback ran on, which is how the tests
// tell inline commands from worker tasks.
struct Answer {
  bool ok = false;
  std::string text;  // the JSON dump on success, the error otherwise
  std::thread::id thread;
};

// The real command table over one pool of two workers that takes both tasks and relay requests. A
// function that answers "/picked" at once takes the place of the folder dialog.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : pool_(2),
        dispatcher_(make_command_table({[] { return std::optional<std::string>("/picked"); }}), pool_) {}

  // Sends one request and blocks until its reply. The callback refers to a promise in this stack
  // frame, so the wait also keeps that reference valid; an inline reply has set the promise before
  // the wait starts.
  Answer call(std::string_view command, const Json& args) {
    std::promise<Answer> done;
    dispatcher_.dispatch(command, args, [&done](Result<JsonText> r) {
      done.set_value({r.ok(), r.ok() ? r->text : r.error(), std::this_thread::get_id()});
    });
    return done.get_future().get();
  }

  // Declared before the dispatcher, which holds a reference to it: built first, destroyed last.
  WorkerPool pool_;
  Dispatcher dispatcher_;
};

// The dispatcher itself refuses the first two cases and the last: no name matches, letter case
// included, or the arguments are an array. The other texts come from each command's own argument
// checks.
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
      {"http_request", R"({"method": "GET", "url": "http://x/", "headers": {}, "untilJsonRpcId": [1]})",
       "command http_request: argument untilJsonRpcId must be a number, a string or null"},
      {"read_file", R"([1, 2])", "command read_file expects its arguments as an object"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.command, Json::parse(c.args));
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.text, c.error) << c.command << " " << c.args;
  }
}

// Root and path are good and only `contents` has the wrong type, so a file on disk would mean that
// the command began its work before all its arguments were checked.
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
  // The path comes back as JSON text, so the quotes are part of the answer.
  EXPECT_EQ(task.text, "\"/picked\"");
  EXPECT_NE(task.thread, std::this_thread::get_id());

  // Called with an empty root only to learn its thread; whether it succeeds is not checked.
  Answer inline_answer = call("append_live", {{"root", ""}, {"line", "{}"}});
  EXPECT_EQ(inline_answer.thread, std::this_thread::get_id());

  // Null arguments count as an empty object.
  Answer null_args = call("pick_folder", nullptr);
  EXPECT_TRUE(null_args.ok);
}

// A task waiting on the user (the folder dialog) must not hold up the
// dispatch commands, which keep their arrival order on the calling thread.
TEST(DispatcherConcurrency, DispatchCommandsRunWhileATaskWaits) {
  // The folder dialog blocks until this is set, like a user who has not chosen yet.
  std::promise<void> release;
  // A shared future can be copied along with the lambda that captures it; a plain one could only
  // be moved.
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
  // Needs no lock: write_bundle replies before dispatch returns, so only this thread touches the
  // list.
  std::vector<std::string> order;
  for (const char* text : {"first", "second"}) {
    // A list holding one pair that starts with a string becomes an object, here {"review.md":
    // "first"} and then {"review.md": "second"}.
    Json files = {{"review.md", text}};
    dispatcher.dispatch("write_bundle", {{"root", dir.string()}, {"files", files}},
                        [&order, text](Result<JsonText> r) {
                          ASSERT_TRUE(r.ok()) << r.error();
                          order.push_back(text);
                        });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));  // both done, task still waiting
  // The second bundle overwrites the first one's file, so the disk shows the order as well.
  EXPECT_EQ(*read_file(dir.string(), "review.md"), "second");

  // Until this is set, the wait on the next line could not end.
  release.set_value();
  EXPECT_EQ(picked.get_future().get(), "\"/late\"");
  fs::remove_all(dir);
}

// Points XDG_DATA_HOME at a temporary folder, so the drafts of whoever runs the test stay out of
// it, then takes drafts through save, load and delete.
TEST_F(DispatcherTest, DraftCommandsKeepTheDraftTextInTheUsersDataFolder) {
  auto data = fs::temp_directory_path() / ("glimra-drafts-table-" + std::to_string(::getpid()));
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may invalidate the pointer from getenv. After this, `old` is
  // only tested for null.
  const std::string saved_env = old ? old : "";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  // The keys are out of alphabetical order at two levels. A trip through an object that sorts its
  // keys would put "alpha" before "zeta" and "a" before "b", and the comparison would fail.
  const std::string draft = R"({"version":1,"zeta":1,"alpha":[2,{"b":1,"a":0}]})";
  Answer saved = call("save_draft", {{"root", "/srv/shop"}, {"draft", draft}});
  EXPECT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  EXPECT_EQ(saved.thread, std::this_thread::get_id()) << "runs in arrival order with the other writes";
  // The page gets the draft back as the JSON text it saved, key order and all.
  EXPECT_EQ(call("load_draft", {{"root", "/srv/shop"}}).text, draft);
  // Drafts are kept per root, and a root with nothing saved answers null rather than an error.
  EXPECT_EQ(call("load_draft", {{"root", "/srv/other"}}).text, "null");
  EXPECT_EQ(call("save_draft", {{"root", "/srv/shop"}}).text,
            "command save_draft is missing the argument draft");
  // The aside slot is a draft of its own.
  EXPECT_EQ(call("save_draft", {{"root", "/srv/shop"}, {"draft", "[1]"}, {"slot", "aside"}}).text, "null");
  EXPECT_EQ(call("load_draft", {{"root", "/srv/shop"}, {"slot", "aside"}}).text, "[1]");
  // A null slot means the same as no slot, and saving the aside draft has left the main one as it
  // was.
  EXPECT_EQ(call("load_draft", {{"root", "/srv/shop"}, {"slot", nullptr}}).text, draft);
  EXPECT_EQ(call("load_draft", {{"root", "/srv/shop"}, {"slot", "spare"}}).text,
            "unknown review draft slot: spare");
  EXPECT_EQ(call("delete_draft", {{"root", "/srv/shop"}, {"slot", 2}}).text,
            "command delete_draft: argument slot must be a string or null");
  EXPECT_EQ(call("delete_draft", {{"root", "/srv/shop"}, {"slot", "aside"}}).text, "null");
  EXPECT_EQ(call("delete_draft", {{"root", "/srv/shop"}}).text, "null");
  EXPECT_EQ(call("load_draft", {{"root", "/srv/shop"}}).text, "null");
  // With both slots deleted nothing is left in the folder, while the folder itself stays.
  EXPECT_TRUE(fs::is_empty(data / "glimra-code-viewer" / "drafts"));

  // Unset and empty are different states for later tests in this process, so a variable that was
  // not there is removed again.
  if (old) {
    ::setenv("XDG_DATA_HOME", saved_env.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  fs::remove_all(data);
}

TEST(DispatcherInitialFolder, AnswersTheCommandLineFolderOrNull) {
  WorkerPool pool(1);
  // The folder is fixed when the table is built, so each case makes a dispatcher of its own.
  const auto answer = [&pool](std::optional<std::string> folder) {
    Dispatcher dispatcher(make_command_table({nullptr, folder}), pool);
    // Returned right after the dispatch with no wait, which works only as long as initial_folder
    // replies on the calling thread.
    std::string text;
    dispatcher.dispatch("initial_folder", Json::object(),
                        [&text](Result<JsonText> r) { text = r ? r->text : r.error(); });
    return text;
  };
  EXPECT_EQ(answer("/srv/shop \"quoted\""), R"("/srv/shop \"quoted\"")");
  EXPECT_EQ(answer(std::nullopt), "null");
  // The byte E9 opens a three-byte UTF-8 sequence that never follows, so the path is refused. In
  // the sentence that byte is replaced by U+FFFD, written EF BF BD, which keeps the error itself
  // valid text.
  EXPECT_EQ(
      answer("/srv/caf\xE9"),
      "This folder's path is not valid UTF-8, which the reviewer cannot open yet: /srv/caf\xEF\xBF\xBD");
}

TEST(DispatcherWatchFolder, HandsTheRootToTheShellsWatchAndAnswersItsResult) {
  WorkerPool pool(1);
  // Records each root that reaches the watch function.
  std::vector<std::string> roots;
  CommandEnv env{nullptr};
  env.watch_folder = [&roots](const std::string& root) -> Result<nlohmann::ordered_json> {
    roots.push_back(root);
    if (root == "/gone") return fail("/gone is not a folder");
    return nlohmann::ordered_json{{"folders", 3}, {"complete", true}};
  };
  // Returns `text` without waiting, so watch_folder too has to reply before dispatch returns.
  const auto call = [&pool](const CommandEnv& e, const Json& args) {
    Dispatcher dispatcher(make_command_table(e), pool);
    std::string text;
    dispatcher.dispatch("watch_folder", args,
                        [&text](Result<JsonText> r) { text = r ? r->text : r.error(); });
    return text;
  };
  EXPECT_EQ(call(env, {{"root", "/srv/shop"}}), R"({"folders":3,"complete":true})");
  EXPECT_EQ(call(env, {{"root", "/gone"}}), "/gone is not a folder");
  EXPECT_EQ(call(env, Json::object()), "command watch_folder is missing the argument root");
  // Two entries for three requests: the one without a root was refused before the watch function
  // was called.
  EXPECT_EQ(roots, (std::vector<std::string>{"/srv/shop", "/gone"}));
  // Without a shell (tests, tools) there is nothing to watch with.
  EXPECT_EQ(call(CommandEnv{nullptr}, {{"root", "/srv/shop"}}), "null");
}

// A server that accepts connections (the kernel's backlog does) and never
// answers; closing it resets them all.
class SilentServer {
 public:
  // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
  // back which. The backlog of 128 is far above the six requests the test sends.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(); }
  void close() {
    // Marking the descriptor as closed lets the test close early and the destructor call this
    // again, without closing a number that may belong to something else by then.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Relay requests hanging on every relay worker and more queued behind them
// must not keep a file read waiting.
TEST(DispatcherConcurrency, AFileTaskAnswersWhileRelayRequestsHang) {
  SilentServer silent;
  WorkerPool tasks(2);
  WorkerPool relay(2);
  Dispatcher dispatcher(make_command_table({}), tasks, relay);
  // Six requests for two relay workers: two hang in their exchange and four are left without a
  // worker.
  constexpr int kHanging = 6;
  // Sized once and never grown, because each callback keeps a reference to its element.
  std::vector<std::promise<bool>> hung(kHanging);
  for (auto& p : hung) {
    dispatcher.dispatch(
        "http_request",
        {{"method", "GET"}, {"url", silent.url()}, {"body", nullptr}, {"headers", Json::object()}},
        [&p](Result<JsonText> r) { p.set_value(r.ok()); });
  }
  auto dir = fs::temp_directory_path() / ("glimra-relay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the read is sent.
  std::ofstream(dir / "a.txt") << "alpha";
  std::promise<std::string> read;
  // A file's text comes as it is, marked as a plain string rather than JSON.
  dispatcher.dispatch("read_file", {{"root", dir.string()}, {"relPath", "a.txt"}},
                      [&read](Result<JsonText> r) {
                        // The prefix brings the flag into the one string compared below: an answer
                        // marked as JSON would arrive without it.
                        read.set_value(!r.ok() ? r.error() : r->plain_string ? "plain: " + r->text : r->text);
                      });
  auto answer = read.get_future();
  // The server is still open here, so the read has to finish while the relay requests hang.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "plain: alpha");

  silent.close();  // resets the waiting exchanges, so the pools can drain
  // The exchanges in progress lose their connection, and the requests behind them find a port
  // where nothing listens any more, so each ends as an error.
  for (auto& p : hung) EXPECT_FALSE(p.get_future().get());
  fs::remove_all(dir);
}

// Answers one request, waiting for it.
Answer answer(const Dispatcher& dispatcher, std::string_view command, const Json& args) {
  std::promise<Answer> done;
  dispatcher.dispatch(command, args, [&done](Result<JsonText> r) {
    done.set_value({r.ok(), r.ok() ? r->text : r.error(), std::this_thread::get_id()});
  });
  return done.get_future().get();
}

// Decoding succeeds and the thunk throws, which puts the fault in the run: on a worker for kTask,
// on the caller for kDispatch. The template keeps the error's own type, so a std::bad_alloc is
// thrown as one and an int as an int.
template <class E>
CommandSpec throwing(std::string_view name, RunAs run_as, E error) {
  return {name, run_as, [error](const Json&) -> Result<Thunk> {
            return Thunk([error]() -> Result<JsonText> { throw error; });
          }};
}

// Whatever a command throws, on a worker or on the calling thread, answers
// its request with the error's text; the pool goes on serving.
TEST(DispatcherFaults, AThrowingCommandAnswersWithItsText) {
  // With a single worker, the `fine` request at the end could not be answered if an earlier fault
  // had taken that worker down.
  WorkerPool pool(1);
  const Dispatcher dispatcher(
      {throwing("task_alloc", RunAs::kTask, std::bad_alloc()),
       throwing("task_runtime", RunAs::kTask, std::runtime_error("cannot start a thread")),
       throwing("inline_runtime", RunAs::kDispatch, std::runtime_error("digest failed")),
       throwing("task_int", RunAs::kTask, 7),
       {"decode_throws", RunAs::kTask,
        [](const Json& args) -> Result<Thunk> {
          // The key is looked up while the capture is being made, so at() throws during decoding,
          // before there is a thunk.
          return Thunk([v = args.at("missing")] { return JsonText{}; });
        }},
       {"fine", RunAs::kTask,
        [](const Json&) -> Result<Thunk> { return Thunk([] { return JsonText{"1"}; }); }}},
      pool);
  // The int is no std::exception and carries no text, so it gets the dispatcher's fixed sentence.
  const std::pair<const char*, const char*> cases[] = {
      {"task_alloc", "std::bad_alloc"},
      {"task_runtime", "cannot start a thread"},
      {"inline_runtime", "digest failed"},
      {"task_int", "the command failed unexpectedly"},
  };
  for (const auto& [command, error] : cases) {
    const Answer a = answer(dispatcher, command, Json::object());
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.text, error) << command;
  }
  const Answer decode = answer(dispatcher, "decode_throws", Json::object());
  EXPECT_FALSE(decode.ok);
  // Looks only for the key's name, as the rest of the wording belongs to the JSON library.
  EXPECT_NE(decode.text.find("missing"), std::string::npos) << decode.text;
  EXPECT_EQ(answer(dispatcher, "fine", Json::object()).text, "1");
}

// Arguments nested 100,000 deep are refused as text; as a parsed tree they
// reach the decoder without being copied (a copy recurses once per level).
TEST(DispatcherFaults, DeeplyNestedArgumentsNeverOverflowTheStack) {
  WorkerPool pool(1);
  const Dispatcher dispatcher(make_command_table({}), pool);
  // The outer object counts as one level: nested(64) is that object around 63 arrays, the deepest
  // text accepted, and nested(65) is the first refused.
  const auto nested = [](int depth) {
    return R"({"root":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // Goes through dispatch_text, where the depth is checked. The reply is awaited through a
  // promise, so it may come from either thread.
  const auto text = [&](const std::string& args) {
    std::promise<std::string> done;
    dispatcher.dispatch_text("read_tree", args,
                             [&done](Result<JsonText> r) { done.set_value(r ? r->text : r.error()); });
    return done.get_future().get();
  };
  EXPECT_EQ(text(nested(100'000)), "command read_tree: arguments nested deeper than 64 levels");
  EXPECT_EQ(text(nested(65)), "command read_tree: arguments nested deeper than 64 levels");
  // At the limit the text is parsed and the request gets as far as the argument check, which finds
  // an array where a string belongs.
  EXPECT_EQ(text(nested(64)), "command read_tree: argument root must be a string");
  // Brackets inside strings do not count.
  EXPECT_EQ(text(R"({"root":"/","maxEntries":0,"note":"\")" + std::string(1000, '[') + R"("})"), "[]");
  // An unclosed brace passes the depth check and fails in the parse, with the same sentence as
  // arguments that are not an object.
  EXPECT_EQ(text("{"), "command read_tree expects its arguments as an object");

  // Enters through dispatch, which does not check the depth, so the decoder meets the tree at its
  // full 100,000 levels.
  const Json deep = Json::parse(nested(100'000));
  EXPECT_EQ(answer(dispatcher, "read_tree", deep).text, "command read_tree: argument root must be a string");
}

// Once the pool's queue is full, a request is refused at once instead of
// waiting behind peers that may never answer.
TEST(DispatcherFaults, AFullQueueRefusesAtOnce) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Of four requests, the first runs, the next two take the waiting places and the fourth is
  // refused.
  WorkerPool relay(1, /*max_waiting=*/2);
  WorkerPool tasks(1);
  const Dispatcher dispatcher({{"hold", RunAs::kRelay,
                                [&](const Json& args) -> Result<Thunk> {
                                  // Read while decoding and copied into the thunk. Only the marked
                                  // request may set `started`, because a second set_value on the
                                  // same promise throws.
                                  const bool first = args.contains("first");
                                  return Thunk([&, first] {
                                    if (first) started.set_value();
                                    released.wait();
                                    return JsonText{"1"};
                                  });
                                }}},
                              tasks, relay);
  std::vector<std::promise<Answer>> answers(4);
  const auto send = [&](int i, Json args) {
    dispatcher.dispatch("hold", args, [&answers, i](Result<JsonText> r) {
      answers[i].set_value({r.ok(), r.ok() ? r->text : r.error(), std::this_thread::get_id()});
    });
  };
  send(0, {{"first", true}});
  // Without this wait the first request might still be in the queue and hold one of the two
  // places, and the refusal would fall on the third request instead of the fourth.
  started.get_future().wait();  // one running, then two may wait
  send(1, Json::object());
  send(2, Json::object());
  send(3, Json::object());
  auto refused = answers[3].get_future();
  // Waits zero seconds: the refusal must already be there when dispatch returns, while nothing has
  // been released.
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const Answer r = refused.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "too many requests in flight");
  EXPECT_EQ(r.thread, std::this_thread::get_id());
  // Frees all three held requests, as their thunks wait on the same shared state. Their answers
  // can be collected only after this.
  release.set_value();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i].get_future().get().text, "1");
}

}  // namespace
}  // namespace glimra
