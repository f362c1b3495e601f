// The window's side of replies.jsonl: on its own thread, reads what the
// agent added and sends it to the page as "replies" events, in file order,
// in batches of bounded size. The folder watch says when to read.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/replies_reader.h"
#include "events/page_event.h"

namespace glimra {

// {root, fromStart, more, replies, skipped, error}
JsonText replies_payload(const std::string& root, const RepliesBatch& batch, const std::string& error);

class RepliesFollower {
 public:
  explicit RepliesFollower(EventSink sink, RepliesReader::Limits limits = {});
  ~RepliesFollower();
  RepliesFollower(const RepliesFollower&) = delete;
  RepliesFollower& operator=(const RepliesFollower&) = delete;

  // Follows this folder's file from its start.
  void follow(const std::string& root);
  // The file may have changed: read what is new.
  void changed();

 private:
  void run();

  EventSink sink_;
  RepliesReader::Limits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> next_root_;  // set by follow(), taken by the thread
  bool dirty_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace glimra
