// A fixed pool of worker threads running queued tasks in arrival order.
// The app keeps one for its whole life; tasks still running at exit end
// with the process, so the app never destroys it (tests do, after draining).
// A pool may bound how many tasks wait for a worker, so that peers that
// never answer cannot grow its queue without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace glimra {

class WorkerPool {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  explicit WorkerPool(std::size_t threads, std::size_t max_waiting = kUnbounded);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false (and the task is dropped here) when max_waiting
  // tasks are already waiting.
  [[nodiscard]] bool submit(std::function<void()> task);
  std::size_t size() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t max_waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace glimra
