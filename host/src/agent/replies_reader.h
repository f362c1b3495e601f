// Follows a folder's replies.jsonl: each read takes only the whole lines
// added since the last one, in bounded memory whatever the file's size. A
// file that shrank or was replaced is read again from its start. Plain
// POSIX; the window's follower calls it when the folder watch reports the
// file, the command line reads the file once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/reply_line.h"
#include "result.h"

namespace glimra {

struct RepliesBatch {
  bool from_start = false;  // this read began at the file's first byte
  std::vector<Reply> replies;
  std::size_t skipped = 0;  // lines that are not replies, and lines over kMaxReplyLine
  bool more = false;        // the batch filled up before the end of the file
};

class RepliesReader {
 public:
  // Caps on one batch: how many replies, and how many bytes read for it.
  struct Limits {
    std::size_t max_replies = 2000;
    std::size_t max_bytes = 4u << 20;
  };

  explicit RepliesReader(std::string root) : RepliesReader(std::move(root), Limits{}) {}
  RepliesReader(std::string root, Limits limits) : root_(std::move(root)), limits_(limits) {}

  // The next lines; call again while `more`. A missing file is an empty
  // batch (a file that appears later is read from its start).
  Result<RepliesBatch> read();

  // Forgets the position: the next read starts at the first byte.
  void restart();

 private:
  void take_line(std::string_view line, RepliesBatch& batch);

  std::string root_;
  Limits limits_;
  bool known_ = false;  // a file has been read: dev_, ino_, offset_ describe it
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::uint64_t offset_ = 0;  // bytes consumed, the partial line included
  std::string partial_;       // the start of a line not ended yet
  bool overlong_ = false;     // the partial line passed the cap; it is dropped at its end
};

}  // namespace glimra
