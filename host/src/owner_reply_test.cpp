#include "owner_reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace glimra {
namespace {

// A stand-in for the UI thread: runs posted closures in order. Posting
// waits until the closure has run, the order in which the real UI thread
// can finish before the worker has let go of its task.
class OwnerThread {
 public:
  OwnerThread() : thread_([this] { loop(); }) {}
  ~OwnerThread() {
    post_and_wait(nullptr);
    thread_.join();
  }

  std::thread::id id() const { return thread_.get_id(); }

  // nullptr stops the loop.
  void post_and_wait(std::function<void()> fn) {
    std::promise<void> ran;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([&ran, fn = std::move(fn), this]() mutable {
        if (fn) {
          fn();
        } else {
          stopping_ = true;
        }
        fn = nullptr;  // released here, on this thread
        ran.set_value();
      });
    }
    ready_.notify_one();
    ran.get_future().wait();
  }

 private:
  void loop() {
    while (!stopping_) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Stands for WebKit's reply: notes where it is released.
struct Handle {
  std::thread::id owner;
  std::atomic<int>* released_elsewhere;
  std::atomic<int>* answered;
  ~Handle() {
    if (std::this_thread::get_id() != owner) ++*released_elsewhere;
  }
};

TEST(OwnerReply, TheHandleIsReleasedOnTheOwnerThreadOnly) {
  std::atomic<int> released_elsewhere{0};
  std::atomic<int> answered{0};
  constexpr int kRequests = 2000;
  {
    WorkerPool pool(4);
    const Dispatcher dispatcher(
        {{"work", RunAs::kTask,
          [](const Json&) -> Result<Thunk> { return Thunk([] { return JsonText{"1"}; }); }},
         {"refused", RunAs::kTask, [](const Json&) -> Result<Thunk> { return fail("no"); }}},
        pool);
    OwnerThread owner;
    for (int i = 0; i < kRequests; ++i) {
      // Created and dispatched on the owner thread, as the bridge does.
      owner.post_and_wait([&, i] {
        auto handle = std::make_shared<Handle>(Handle{owner.id(), &released_elsewhere, &answered});
        dispatcher.dispatch(i % 10 == 0 ? "refused" : "work", Json::object(),
                            reply_on_owner(
                                std::move(handle),
                                [&owner](std::function<void()> fn) {
                                  if (std::this_thread::get_id() == owner.id()) {
                                    fn();
                                  } else {
                                    owner.post_and_wait(std::move(fn));
                                  }
                                },
                                [](Handle& h, Result<JsonText>) { ++*h.answered; }));
      });
    }
    while (answered.load() < kRequests) std::this_thread::yield();
  }  // the workers are joined: every task they held is gone
  EXPECT_EQ(released_elsewhere.load(), 0);
}

}  // namespace
}  // namespace glimra
