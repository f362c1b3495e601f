/*
 * Runs a thread that sleeps until follow() or changed() marks work, then drains a RepliesReader
 * batch by batch into the sink. The callers just set flags under the mutex; the reader, the
 * current root and the last error are locals of the thread and need no lock. Reading and sending
 * happen with the mutex released, so callers do not wait for them.
 */
#include "agent/replies_follower.h"

#include <memory>

namespace glimra {

JsonText replies_payload(const std::string& root, const RepliesBatch& batch, const std::string& error) {
  nlohmann::ordered_json payload;
  payload["root"] = root;
  payload["fromStart"] = batch.from_start;
  payload["more"] = batch.more;
  payload["replies"] = nlohmann::ordered_json::array();
  for (const Reply& r : batch.replies) payload["replies"].push_back(reply_json(r));
  payload["skipped"] = batch.skipped;
  payload["error"] = error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(error);
  return to_json_text(payload);
}

// The thread starts in the initializer list, which works because thread_ is the last member
// declared: the mutex and flags that run() uses exist by then.
RepliesFollower::RepliesFollower(EventSink sink, RepliesReader::Limits limits)
    : sink_(std::move(sink)), limits_(limits), thread_([this] { run(); }) {}

RepliesFollower::~RepliesFollower() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RepliesFollower::follow(const std::string& root) {
  {
    std::lock_guard lock(mutex_);
    // A second follow() before the thread wakes replaces the first root, which is then not read.
    next_root_ = root;
    dirty_ = true;
  }
  wake_.notify_all();
}

void RepliesFollower::changed() {
  {
    std::lock_guard lock(mutex_);
    dirty_ = true;
  }
  wake_.notify_all();
}

void RepliesFollower::run() {
  std::unique_ptr<RepliesReader> reader;
  std::string root;
  std::string last_error;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return dirty_ || stopping_; });
      if (stopping_) return;
      // Cleared before reading, so a change reported during the read causes another pass.
      dirty_ = false;
      if (next_root_) {
        root = std::move(*next_root_);
        next_root_.reset();
        reader = std::make_unique<RepliesReader>(root, limits_);
        last_error.clear();
      }
    }
    if (!reader) continue;
    while (true) {
      auto batch = reader->read();
      if (!batch) {
        // Said once, not at every change of the folder.
        if (batch.error() != last_error)
          sink_("replies", replies_payload(root, RepliesBatch{}, batch.error()));
        last_error = batch.error();
        break;
      }
      last_error.clear();
      // The first read of an existing file is sent even when it holds no replies; later reads that
      // find nothing stay silent.
      if (batch->from_start || !batch->replies.empty() || batch->skipped > 0)
        sink_("replies", replies_payload(root, *batch, ""));
      if (!batch->more) break;
      // A new folder waits for no more of the old one's batches.
      std::lock_guard lock(mutex_);
      // follow() also set dirty_, so the wait above returns at once and picks up the new root.
      if (next_root_ || stopping_) break;
    }
  }
}

}  // namespace glimra
